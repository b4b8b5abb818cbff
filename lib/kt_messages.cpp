/*
 * Turns message numbers into texts and fills in their argument. KT_Message asks the source set by
 * KT_SetMessageSource, then the built-in table, then Fallback, so it never returns null. The
 * source pointer is atomic and may be changed while other threads ask for texts.
 */
#include "lib/kt_messages.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

std::atomic<const char* (*)(int)> g_source{nullptr};

const char* BuiltIn(int id) {
    switch (id) {
    case 1000: return "Nicht genügend Arbeitsspeicher für diese Operation";
    case 2067: return "'%s' ist kein Verzeichnis";
    case 2642: return "Das Dokument '%s' konnte nicht mit dem zugeordneten Programm geöffnet werden";
    case 2804: return "Fehler in Parameterliste: '%s'";
    case 3606: return "Funktion wird nicht unterstützt";
    default: return nullptr;
    }
}

// Texts for numbers nobody knows, kept for the life of the program.
const char* Fallback(int id) {
    static std::mutex lock;
    static std::map<int, std::string> texts;
    std::lock_guard<std::mutex> guard(lock);
    auto it = texts.find(id);
    if (it == texts.end()) it = texts.emplace(id, "Meldung " + std::to_string(id)).first;
    // Map nodes do not move on insertion and none is erased, so the pointer stays valid after the
    // lock is released.
    return it->second.c_str();
}

} // namespace

const char* KT_Message(int id) {
    if (auto lookup = g_source.load()) {
        if (const char* text = lookup(id)) return text;
    }
    if (const char* text = BuiltIn(id)) return text;
    return Fallback(id);
}

void KT_SetMessageSource(const char* (*lookup)(int id)) { g_source.store(lookup); }

std::string KT_FormatMessage(int id, const std::string& arg) { return KT_FormatText(KT_Message(id), arg); }

std::string KT_FormatText(const std::string& text, const std::string& arg) {
    std::string out;
    out.reserve(text.size() + arg.size());
    bool used = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            if (text[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Only the first "%s" takes arg; later ones are copied as they stand. "100%% %s" with
            // "x" gives "100% x", and percent signs inside arg are not interpreted.
            if (text[i + 1] == 's' && !used) {
                out += arg;
                used = true;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
