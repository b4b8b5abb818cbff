/*
 * Passes the program's user-interface requests on to the toolkit services, fetched anew at each
 * call; the cursors, and KeepAlive outside modal dialogs, go straight to Qt. Both file dialogs
 * take one path: ToRequest copies the request, the service answers with an optional path, and
 * Chosen has SplitChosenPath cut it up. A cancelled or unusable choice comes back as false with
 * the caller's strings unchanged. No state is kept here, since the cursor in force lives in Qt's
 * override stack.
 */
#include "lib/ui/kt_toolkithooks.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_services.h"

namespace {

tk::FileRequest ToRequest(const KT_FileDialogRequest& r) {
    tk::FileRequest out;
    out.prompt = r.prompt;
    out.initialDir = r.initialDir;
    out.initialName = r.initialName;
    out.fileType = r.fileType;
    return out;
}

bool Chosen(const std::optional<std::string>& path, std::string& dir, std::string& name) {
    if (!path) return false;
    return KT_ToolkitHooks::SplitChosenPath(*path, dir, name);
}

} // namespace

void KT_ToolkitHooks::PumpMessages() { tk::GetServices().PumpMessages(); }

void KT_ToolkitHooks::KeepAlive() {
    const tk::Application* app = tk::Application::Get();
    if (app && app->GetModalDepth() > 0) {
        tk::GetServices().PumpMessages();
    } else if (QCoreApplication::instance()) {
        // User input stays queued and is delivered by a later call that does not exclude it.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void KT_ToolkitHooks::SetWaitCursor() {
    if (!qGuiApp) return;
    // Changing the top entry instead of pushing another keeps repeated calls from growing the
    // stack.
    if (QGuiApplication::overrideCursor()) {
        QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
}

// Empties the whole override stack, including entries pushed by other code.
void KT_ToolkitHooks::SetArrowCursor() {
    if (!qGuiApp) return;
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

void KT_ToolkitHooks::ErrorBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Error, text); }

void KT_ToolkitHooks::InfoBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Info, text); }

bool KT_ToolkitHooks::SplitChosenPath(const std::string& path, std::string& dir, std::string& name) {
    const size_t sep = path.find_last_of('/');
    // A separator at 0 keeps one character, so the root stays "/"; a bare "b.txt" gives an empty
    // folder.
    std::string d = sep == std::string::npos ? std::string() : path.substr(0, sep == 0 ? 1 : sep);
    std::string n = sep == std::string::npos ? path : path.substr(sep + 1);
    // "/a/" ends here. The outputs are written only after this test, and from locals, so path may
    // be the same string as dir or name.
    if (n.empty()) return false;
    dir = std::move(d);
    name = std::move(n);
    return true;
}

bool KT_ToolkitHooks::SaveFileDialog(const KT_FileDialogRequest& request, std::string& chosenDir,
                                     std::string& chosenName) {
    return Chosen(tk::GetServices().SaveFile(ToRequest(request)), chosenDir, chosenName);
}

bool KT_ToolkitHooks::OpenFileDialog(const KT_FileDialogRequest& request, std::string& chosenDir,
                                     std::string& chosenName) {
    return Chosen(tk::GetServices().OpenFile(ToRequest(request)), chosenDir, chosenName);
}

bool KT_ToolkitHooks::BrowseForFolder(const std::string& title, std::string& chosen) {
    std::optional<std::string> folder = tk::GetServices().BrowseFolder(title, std::string());
    if (!folder || folder->empty()) return false;
    chosen = *folder;
    return true;
}

bool KT_ToolkitHooks::StartProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    return tk::GetServices().StartProgram(argv);
}

bool KT_ToolkitHooks::OpenDocument(const std::string& path) {
    if (path.empty()) return false;
    // The desktop's opener runs on its own and cannot tell us later that the
    // file was missing: a file that is not there fails here, with the box.
    struct stat st;
    // stat follows symbolic links, so a dangling link fails too, while a folder passes.
    if (stat(path.c_str(), &st) != 0) return false;
    // The opener may find no program for the file only after it started:
    // the same box then, when it ends.
    return tk::GetServices().OpenDocument(path, [path](bool ok) {
        if (!ok) KT_Global::ErrorBox(KT_MSG_OPEN_DOCUMENT, path);
    });
}
