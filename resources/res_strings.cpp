// The program's German string table and its installation as the source of
// every numbered message.
#include <algorithm>

#include "lib/kt_messages.h"
#include "platform/tk/tk_format.h"
#include "resources/res.h"

namespace res {
namespace {

// Sorted by number. "\n" is a line break in a message box, "\t" separates
// a menu text from its key. Texts that hold conversions are formats; the
// resource tests check each against the arguments its callers pass.
constexpr StringDef kStrings[] = {
    // Names of the ISO name modes 1 to 4, read by index.
    {20, "ISO-LEVEL1"},
    {21, "ISO-LEVEL1 (evtl. Vokale entfernen)"},
    {22, "ISO-LEVEL3"},
    {23, "Keine Anpassung"},
    // Block sizes, read by index.
    {80, "2048"},
    {81, "2324"},
    {82, "2352"},
    // Disc types 0 to 4 of the fixation, read by index.
    {100, "CD-DA"},
    {101, "CD-ROM"},
    {102, "CD-ROM XA MODE1"},
    {103, "CD-ROM XA MODE2"},
    {104, "CDI"},
    {1000, "Nicht genügend Arbeitsspeicher für diese Operation"},
    {1100, "Die Datei %s hat ein falsches Audioformat"},
    {1301, "Der Track <%s> hat kein Image"},
    {1402, "CD wird gelöscht"},
    {1403, "Letzte Session wird gelöscht"},
    {1404, "Letzter Track wird gelöscht"},
    {1410, "CD fixieren..."},
    {1412, "letzte Session fixieren..."},
    {2000, "Ja"},
    {2001, "Nein"},
    {2002, "OK"},
    {2003, "Abbruch"},
    {2005, "Interner Fehler"},
    {2006, "Die Datei ist ungültig"},
    {2007, "Fehler beim Lesen von: %s"},
    {2008, "Abbruch durch den Benutzer"},
    {2009, "Schließen"},
    {2010, "Schliessen\tCTRL-F4"},
    {2011, "Kopieren des selektierten Objektes"},
    {2037, "Fehler beim Erzeugen des Dialoges"},
    {2038, "CD-Fixierung abgeschlossen"},
    {2039, "Das Lesen dieser Session ist fehlgeschlagen"},
    {2042, "Der Pfad '%s' für die ISO-Daten ist ungültig!"},
    {2043, "Es wurde kein Pfad für die ISO-Daten eingegeben!"},
    {2067, "'%s' ist kein Verzeichnis"},
    {2072, "Unbekannte Referenz in Datei (%li)"},
    {2101, "CD-Auswurf"},
    {2102, "CD-Einzug"},
    {2103, "Erhöhe die Schreib/Lese Geschwindigkeit"},
    {2104, "Vermindere die Schreib/Lese Geschwindigkeit"},
    {2105, "Der Schreiber wird in den Emulations Modus gesetzt"},
    {2106, "Der Schreiber wird in den Schreibmodus gesetzt"},
    {2107, "Fehler bei Zugriff auf: %s"},
    {2109, "Lese Track Nr: %d mit der Blocksize %d in Datei %s"},
    {2110, "Lesen der letzten ISO-Session von CD"},
    {2112, "Pfadtabelle"},
    {2113, "Fehler beim Lesen der Pfadtabelle"},
    {2114, "Ein SCSI-BUS Reset wurde ausgeführt"},
    {2115, "Fehler bei der Fixierung!\n%s"},
    {2152, "Es ist kein Medium eingelegt!"},
    {2155, "Der Track konnte nicht gelesen werden!"},
    {2157, "Kein ISO-Volume Descriptor gefunden!"},
    {2174, "Ein Scsi-Bus-Reset wird ausgeführt."},
    {2175, "Suche Volume-Descriptor..."},
    {2176, "Volume-Descriptor gefunden!"},
    {2177, "Suche Trackinformation..."},
    {2178, "Mit diesem Rekorder kann nicht einzeln fixiert werden"},
    {2259, "Der Timer konnte nicht erzeugt werden!\nDas Fenster kann nicht regelmäßig aktualisiert werden!"},
    {2260, "%d x Geschw."},
    {2261, "%d cm"},
    {2262, "Medium"},
    {2263, "Kein Medium"},
    {2264, "Testmodus"},
    {2265, "Schreibmodus"},
    {2266, "AKTION:  %s"},
    {2267, "WARNUNG: %s"},
    {2268, "FEHLER:  %s"},
    {2304, "Datum:          %s"},
    {2305, "Anzahl der finished Sessions:  %s"},
    {2308, "Track: Modus:           Länge:   Emphasis:     Kanal:"},
    {2309, "CD-Information"},
    {2310, "Unbekannter Trackmodus"},
    {2350, "Zur Zeit ist eine PQ-Code Unterstützung nicht möglich"},
    {2351, "Kein gültiger Volume-Descriptor gefunden!"},
    {2500, "Anpassen..."},
    {2600, "Dateiname..."},
    {2641, "Die Datei '%s' wurde gespeichert!"},
    {2642, "Das Dokument '%s' konnte nicht mit dem zugeordneten Programm geöffnet werden"},
    {2643, "Das Verzeichnis '%s' konnte nicht angelegt werden!"},
    {2701, "Löschen der Archiv-Bits.."},
    {2702, "CD wird geschrieben..."},
    {2703, "Schreibe <%s>"},
    {2704, "Verifiziere <%s>"},
    {2705, "CD Fixieren (dauert einige Minuten)"},
    {2706, "Legen Sie bitte die naechste CD ein."},
    {2707, "Der erste Track enthaelt wahrscheinlich ein Dateisystem. Die Startposition auf dieser CD unterscheidet sich jedoch von der des Originals. Soll diese Session trotzdem geschrieben werden?"},
    {2708, "Die Option 'Benachrichtigen beim Wechsel' wurde in der Systemeinstellung gefunden. Dies kann Probleme beim Schreiben verursachen. Soll die CD trotzdem geschrieben werden?"},
    {2746, "Fehler beim Schreiben:\n%s"},
    {2747, "Fehler beim Fixieren:\n%s"},
    {2748, "Schreibvorgang abgeschlossen"},
    {2749, "Der Vorgang wurde durch den Anwender abgebrochen!\nDie CD wurde nicht vollständig erstellt!"},
    {2801, "Kein CD-Schreiber gefunden\nInstallieren Sie die Hardware und rufen dann den Dialog <Werkzeuge|Einstellungen> auf."},
    {2802, "ASPI-Treiber ist nicht installiert!"},
    {2804, "Fehler in Parameterliste: '%s'"},
    {2905, "Kopieren des selektierten Objektes..."},
    {2906, "In letzter Session"},
    {2907, "Verzeichnisinhalt"},
    {3005, "Der Wurzelknoten kann nicht gelöscht werden."},
    {3082, "Es werden ausschließlich Audio-CDs kopiert!"},
    {3083, "Es werden ausschließlich Daten-CDs kopiert!"},
    {3084, "Fehler beim Lesen der Session-Information!"},
    {3085, "Die CD im Rekorder kann nicht gelesen werden!"},
    {3087, "Legen Sie nun eine leere CDR ein"},
    {3088, "Das Projekt kann nur auf eine leere CDR geschrieben werden!"},
    {3089, "Wählen Sie ein Verzeichnis zum Schreiben auf CD"},
    {3090, "Geben Sie einen Namen für die CD an!"},
    {3092, "Das Verzeichnis ist zu groß für eine CD!"},
    {3093, "Die CD enthält mehr als einen Track. Es wird nur der erste Daten-Track kopiert!"},
    {3099, "Warning: %d Dateien wurden in der Playliste nicht gefunden!\nDefekte Referenzen wurden aus der neuen Playliste entfernt."},
    {3100, "Dateierweiterung ist nicht korrekt."},
    {3101, "Unkompatibles oder defektes Playlistformat."},
    {3102, "Projekt kann nicht erzeugt werden."},
    {3103, "Warning!\nAudio CD (CDA) Tracks werden durch Daten CDs nicht unterstützt!\nCDA Track(s) wurden aus der Playliste entfernt."},
    {3104, "Speichern temporären Playlist-Datei"},
    {3105, "Importieren Playlist-Datei"},
    {3106, "Wählen Sie ein Projekt zum Öffnen:"},
    {3107, "Die Datei '%s' kann nicht geöffnet werden"},
    {3108, "Fehler beim Laden der Datei '%s'"},
    {3109, "Speicher als:"},
    {3110, "Speichern"},
    {3112, "Verwerfen"},
    {3113, "Abbrechen"},
    {3114, "Das Projekt %s wurde verändert! Speichern vor dem Beenden?"},
    {3115, "Geben Sie den Verzeichnisnamen an:"},
    {3116, "Verzeichnisse können nur in andere Verzeichnisse gehängt werden!"},
    {3119, "Ein Projekt ohne Tracks kann nicht geschrieben werden!"},
    {3120, "Kein CD-Schreiber gefunden\nInstallieren Sie die Hardware und rufen dann den Dialog <Werkzeuge|Einstellungen> auf."},
    {3127, "Objekt umbenennen"},
    {3129, "Im Ordner %s ist nicht genügend Speicherplatz vorhanden.\nBenötigt werden %lu KByte, vorhanden sind %lu KByte"},
    {3131, "Das Image kann nicht erzeugt werden, da Fehler in den Dateireferenzen vorliegen!"},
    {3132, "Fehler beim Erzeugen des Images:\n%s"},
    {3133, "Fertig!\nDas Image wurde für eine leere CD erzeugt."},
    {3134, "Fertig!\nDas Image wurde als weitere Session für eine Multisession-CD erzeugt."},
    {3135, "Projekt wird geöffnet"},
    {3136, "Projekt wird gespeichert"},
    {3137, "Datei aufnehmen"},
    {3138, "Nachladen der Verzeichnisstruktur"},
    {3140, "Validierung der Dateireferenzen"},
    {3141, "Schreibe Image..."},
    {3142, "Es ist kein Medium in den Schreiber eingelegt!"},
    {3145, "Audiotrack hinzufügen..."},
    {3146, "Externes Image hinzufügen..."},
    {3200, "Vorlagen"},
    {3300, "Laufwerke"},
    {3400, "Größe:   %li KBytes = %2li min :%5.2f sec"},
    {3606, "Funktion wird nicht unterstützt"},
    {3608, "Verifizierung fehlgeschlagen: Fehler auf CD"},
    {3609, "Zuviele nicht behebbare Lesefehler auf CD"},
    {3611, "Nicht genug Speicherplatz auf '%s'!\nBenötigt werden %liKByte, vorhanden sind %liKByte"},
    {3612, "Datei Positionierungsfehler"},
    {3613, "%li Blocks geschrieben"},
    {3768, "Die Referenz zu '%s' existiert nicht mehr!"},
    {3769, "Eine Datei mit Namen '%s' existiert bereits!"},
    {3770, "Die Datei '%s' kann nicht geöffnet werden!"},
    {3900, "Fehler beim Erzeugen des Images"},
    {3971, "Die Imagegröße kann nicht berechnet werden!"},
    {3972, "Die Datei AUTORUN.INF existiert bereits in diesem Projekt.\nSoll sie jetzt ersetzt werden?"},
    {4099, "Verzeichnis für WAV-Dateien wählen"},
    {4100, "Warning:\nUm eine exakte Kopie zu erzeugen, muss das unveränderte Projekt auf eine leere CD geschrieben werden. Wenn Sie das Projekt editieren, dann ist es keine eine exakte Kopie mehr."},
    {4101, "Die Datei %s existiert bereits. Überschreiben?\n\nWählen Sie Abbruch, um zum letzten Dialog zurückzukehren und ein anderes Verzeichnis für WAV-Dateien zu selektieren."},
    {4102, "Projekt Verzeichnis wählen"},
    {30001, "OK"},
    {30002, "Cancel"},
};

// Checks the order that FindString's binary search relies on. Comparing neighbours is enough: if
// each number is greater than the one before it, the whole table rises. Being constexpr, it can
// run in the static_assert below and costs nothing when the program runs.
constexpr bool IsSorted() {
  // Starts at 1 because each step looks back at entry i - 1. A table with a single entry skips the
  // loop and counts as sorted. std::size takes the count from the array itself, so new entries are
  // covered without changing a number here.
  for (std::size_t i = 1; i < std::size(kStrings); ++i) {
    // The test is >= and not >, so that a repeated number fails as well as a falling one. With two
    // entries numbered 2010 the search would stop at the first, and the second text could never be
    // found.
    if (kStrings[i - 1].id >= kStrings[i].id) return false;
  }
  return true;
}
// A misplaced entry stops the build instead of making some lookups fail at run time. For example,
// adding 2004 after 2005 compares 2005 >= 2004, IsSorted returns false and this message appears.
// New texts therefore go in at their place by number, not at the end of their topic.
static_assert(IsSorted(), "string table must be sorted by number without repeats");

// This is the function whose address InstallStringTable hands out. It passes FindString's result
// on unchanged, including the null pointer for a number that is not in the table.
const char* Lookup(int id) { return FindString(id); }

}  // namespace

// The span is a view of the static array and copies nothing. It stays valid for as long as the
// program runs, and walking it yields the entries in rising order of number.
std::span<const StringDef> StringTable() { return kStrings; }

// Returns the stored text itself, or a null pointer if the number is unknown, so callers have to
// test the result before using it. The text is a literal that lives as long as the program and
// must not be freed. Conversions are left as they stand: 2260 comes back as "%d x Geschw." and the
// caller puts in the value.
const char* FindString(int id) {
  // Points one past the last entry. It bounds the search and is also what the search returns when
  // every number in the table is smaller than id, so it must never be read through.
  const auto* end = std::end(kStrings);
  // Finds the first entry whose number is not less than id, halving the range at each step. The
  // lambda takes an entry on the left and a plain number on the right because lower_bound compares
  // in that order, which saves building a StringDef just to search for it.
  const auto* it = std::lower_bound(std::begin(kStrings), end, id,
                                    [](const StringDef& s, int n) { return s.id < n; });
  // The search gives a position, not a match, so both tests are needed, and in this order. For
  // 30003 it returns end, and the first test keeps it->id from being read. For 2004 it lands on
  // 2005, the numbers differ, and the result is null. For 2005 both tests hold and "Interner
  // Fehler" is returned.
  return it != end && it->id == id ? it->text : nullptr;
}

// RegisterAll calls this before it registers menus, accelerators, dialogs and images, so numbered
// texts can already be looked up during those steps. The table is a compile-time constant and
// needs no setup of its own. A second call just sets the same function again.
void InstallStringTable() {
  // The message library and the toolkit each keep their own source, so both have to be set. Giving
  // them the same function means that a number yields the same text whichever of the two asks for
  // it.
  KT_SetMessageSource(&Lookup);
  tk::SetStringSource(&Lookup);
}

}  // namespace res
