// The help file speaks the program's own words: every menu path it names
// is a path of the menu bar, every button, box, field and window part it
// names is one the program shows in the window or dialog of that page.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "app/device/dlg_blank.h"
#include "app/device/dlg_copy.h"
#include "app/device/dlg_read.h"
#include "app/device/vx_reportwin.h"
#include "app/device/vx_writedlg.h"
#include "app/frame/vx_help.h"
#include "app/project/dlg_project.h"
#include "app/project/dlg_tracks.h"
#include "app/project/vx_prjdoc.h"
#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_resources.h"
#include "program/program_fixture.h"
#include "project/cdproject.h"
#include "project/isotrack.h"
#include "resources/res.h"

namespace progtest {
namespace {

// A name as a page writes it: without the mnemonic's "&", the closing colon
// and the blanks around it; line breaks count as blanks.
std::string AsNamed(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '&') continue;
    if (c == '\n' || c == '\t') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ':')) out.pop_back();
  return out;
}

// Menu bar 100: every path from a menu down ("Ansicht | Sortieren | Name"),
// every text on the way, and the keys the entries show.
struct Menus {
  std::set<std::string> paths, names, keys;
  void Walk(const std::string& path, const std::vector<tk::MenuItemDef>& items) {
    for (const tk::MenuItemDef& i : items) {
      if (i.separator) continue;
      const std::string here = path + " | " + i.text;
      paths.insert(here);
      names.insert(i.text);
      if (!i.shortcut.empty()) keys.insert(i.shortcut);
      Walk(here, i.submenu);
    }
  }
};

// What a window shows by name: buttons, labels, group titles, tool-bar
// buttons and table headings.
void CollectShown(QWidget* root, std::set<std::string>& names) {
  if (!root) return;
  auto add = [&names](const QString& t) {
    const std::string n = AsNamed(t.toStdString());
    if (!n.empty()) names.insert(n);
  };
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) add(l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(g->title());
    if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
      for (int c = 0; c < v->model()->columnCount(); ++c)
        add(v->model()->headerData(c, Qt::Horizontal).toString());
    }
    for (QAction* a : w->actions()) add(a->text());
  }
}

// The texts of a window's controls (icons draw their captions themselves).
void CollectControls(const tk::View& view, std::set<std::string>& names) {
  for (const tk::View* v : view.GetSubviews()) {
    if (auto* c = dynamic_cast<const tk::Control*>(v); c && !AsNamed(c->GetText()).empty())
      names.insert(AsNamed(c->GetText()));
    CollectControls(*v, names);
  }
}

class HelpTest : public ProgramTest {};

TEST_F(HelpTest, EveryNameInTheHelpIsOneTheProgramShows) {
  Menus menus;
  const tk::MenuBarDef* bar = tk::FindMenuBar(res::menubar::kMain);
  ASSERT_NE(bar, nullptr);
  for (const tk::MenuDef& m : bar->menus) {
    menus.paths.insert(m.text);
    menus.names.insert(m.text);
    menus.Walk(m.text, m.items);
  }
  // Keys the views take themselves (tree and table windows).
  const std::set<std::string> viewKeys{"Enter", "Leertaste", "Pfeiltasten", "Strg+F4", "Esc"};

  // Dialogs and the report window by their help topic, as their classes
  // name topic and layout.
  const std::pair<int, int> layouts[] = {
      {DlgBlank::kHelpTopic, DlgBlank::kResourceId},
      {VXFixDlg::kHelpTopic, VXFixDlg::kResourceId},
      {DlgNew::kHelpTopic, DlgNew::kResourceId},
      {DlgCopy::kHelpTopic, DlgCopy::kResourceId},
      {DlgCopyAudio::kHelpTopic, DlgCopyAudio::kResourceId},
      {DlgCdrom::kHelpTopic, DlgCdrom::kResourceId},
      {DlgProject::kHelpTopic, DlgProject::kResourceId},
      {DlgIso::kHelpTopic, DlgIso::kResourceId},
      {VXIsoInfoDlg::kHelpTopic, VXIsoInfoDlg::kResourceId},
      {VXCreateImageDlg::kHelpTopic, VXCreateImageDlg::kResourceId},
      {VXReadTrackDlg::kHelpTopic, VXReadTrackDlg::kResourceId},
      {DlgReadTracklist::kHelpTopic, DlgReadTracklist::kResourceId},
      {VXReadSessionDlg::kHelpTopic, VXReadSessionDlg::kResourceId},
      {DlgAudio::kHelpTopic, DlgAudio::kResourceId},
      {VXFileInfoDlg::kHelpTopic, VXFileInfoDlg::kResourceId},
      {DlgExternImage::kHelpTopic, DlgExternImage::kResourceId},
      {VXSetupDlg::kHelpTopic, VXSetupDlg::kResourceId},
      {VXWriteDlg::kHelpTopic, VXWriteDlg::kResourceId},
      {VXReportWin::kHelpTopic, VXReportWin::kResourceId},
  };
  std::map<int, std::set<std::string>> byTopic;
  std::set<std::string> titles;
  for (const auto& [topic, layout] : layouts) {
    const tk::DialogDef* def = tk::FindDialogResource(layout);
    ASSERT_NE(def, nullptr) << layout;
    titles.insert(AsNamed(def->title));
    for (const tk::ControlDef& c : def->controls) {
      if (!AsNamed(c.text).empty()) byTopic[topic].insert(AsNamed(c.text));
    }
  }

  // The windows, as the running program shows them: the task window, the
  // templates, the device window, a project with its folder's window and
  // a folder tree.
  // A recorder that erases, so the device window shows all its buttons.
  Recorders(OneRecorder("vendor=SONY\nproduct=CD-RW  CRX140E\npersonality=atapi\nmedium=cdrw80\n"));
  recordersSet_ = true;
  WriteSettings(false, true);
  const std::string folder = dir_ + "/Ordner";
  WriteAll(folder + "/liesmich.txt", "hallo\n");
  Start({"-D", folder});
  ASSERT_EQ(Projects().size(), 1u);
  auto* doc = dynamic_cast<VXPrjDoc*>(Projects()[0]);
  auto* track = dynamic_cast<ISO_Track*>(doc->GetProject()->GetChild(0));
  ASSERT_NE(track, nullptr);
  doc->OpenNodeEditor(track->GetRoot());
  app->OpenFileSystemDocument(folder);
  std::set<std::string> windowNames;
  std::set<int> windowTopics{VXApp::GetHelpTopic(app->GetTaskWindow())};
  CollectShown(app->GetTaskWindow()->GetFrameWidget(), windowNames);
  for (tk::Window* w : app->GetWindows()) {
    auto* vx = dynamic_cast<VXBaseWin*>(w);
    if (!vx) continue;
    windowTopics.insert(vx->GetHelpTopic());
    titles.insert(w->GetTitle());
    CollectShown(w->GetFrameWidget(), windowNames);
    CollectControls(*w, windowNames);
  }
  for (int topic : {10101, 10102, 10103, 10105, 10106, 32006})
    EXPECT_TRUE(windowTopics.count(topic)) << "no window with topic " << topic << " was open";

  auto help = VXHelpFile::OpenBesideProgram();
  ASSERT_NE(help, nullptr);
  const std::regex bold("<b>([^<]*)</b>");
  int checked = 0;
  for (const auto& [number, topic] : help->GetTopics()) {
    const auto dialog = byTopic.find(number);
    const std::set<std::string>& own = dialog != byTopic.end() ? dialog->second : windowNames;
    for (std::sregex_iterator m(topic.body.begin(), topic.body.end(), bold), end; m != end; ++m) {
      const std::string name = AsNamed((*m)[1].str());
      ++checked;
      if (name.find(" | ") != std::string::npos) {
        EXPECT_TRUE(menus.paths.count(name)) << "page " << number << ": no menu path \"" << name << "\"";
        continue;
      }
      const bool known = own.count(name) || menus.names.count(name) || menus.keys.count(name) ||
                         viewKeys.count(name) || titles.count(name);
      EXPECT_TRUE(known) << "page " << number << " (" << topic.title << "): \"" << name
                         << "\" is nothing the program shows there";
    }
    // A menu path outside bold would escape the check.
    const std::string rest = std::regex_replace(topic.body, bold, "");
    EXPECT_EQ(rest.find(" | "), std::string::npos) << "page " << number << ": a menu path that is not in bold";
  }
  EXPECT_GT(checked, 100);
}

// The old slips, one per kind: a menu that does not exist, a menu entry
// under another menu, button texts the dialog does not show.
TEST_F(HelpTest, TheCheckCatchesForeignNames) {
  Menus menus;
  for (const tk::MenuDef& m : tk::FindMenuBar(res::menubar::kMain)->menus) menus.Walk(m.text, m.items);
  for (const char* path : {"Datei | Neu", "CD | CD schreiben", "Generieren | CD schreiben"})
    EXPECT_FALSE(menus.paths.count(path)) << path;
  EXPECT_TRUE(menus.paths.count("Generieren | CD schreiben..."));
  std::set<std::string> write;
  for (const tk::ControlDef& c : tk::FindDialogResource(VXWriteDlg::kResourceId)->controls) write.insert(AsNamed(c.text));
  for (const char* name : {"Prüfen", "Abbruch"}) EXPECT_FALSE(write.count(name)) << name;
  for (const char* name : {"Verifizieren", "Abbrechen", "Schreiben"}) EXPECT_TRUE(write.count(name)) << name;
}

}  // namespace
}  // namespace progtest
