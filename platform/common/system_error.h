// The program speaks German to its user, whatever the locale of the machine:
// a system error that reaches a message (a file that cannot be read, a folder
// that cannot be made) is said in German here, not in the C library's words.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>

namespace system_error {

// The German text of errno value err: the common file and device errors by
// their meaning, any other one as "Systemfehler N".
inline std::string GermanText(int err) {
    switch (err) {
    case 0: return "kein Fehler";
    case EPERM: return "Vorgang nicht erlaubt";
    case ENOENT: return "Datei oder Ordner nicht gefunden";
    case EIO: return "Ein-/Ausgabefehler";
    case ENXIO: return "Gerät oder Adresse nicht vorhanden";
    case E2BIG: return "Argumentliste zu lang";
    case EBADF: return "ungültiger Dateideskriptor";
    case EAGAIN: return "Ressource vorübergehend nicht verfügbar";
    case ENOMEM: return "nicht genügend Arbeitsspeicher";
    case EACCES: return "keine Berechtigung";
    case EBUSY: return "Gerät oder Ressource belegt";
    case EEXIST: return "Datei existiert bereits";
    case EXDEV: return "Verweis über Dateisystemgrenzen hinweg";
    case ENODEV: return "kein solches Gerät";
    case ENOTDIR: return "kein Ordner";
    case EISDIR: return "ist ein Ordner";
    case EINVAL: return "ungültiges Argument";
    case ENFILE: return "zu viele offene Dateien im System";
    case EMFILE: return "zu viele offene Dateien";
    case ETXTBSY: return "Programmdatei wird benutzt";
    case EFBIG: return "Datei zu groß";
    case ENOSPC: return "kein Platz mehr auf dem Datenträger";
    case ESPIPE: return "unzulässige Positionierung";
    case EROFS: return "Dateisystem nur lesbar";
    case EMLINK: return "zu viele Verweise";
    case EPIPE: return "unterbrochene Verbindung (Pipe)";
    case ENAMETOOLONG: return "Dateiname zu lang";
    case ENOTEMPTY: return "Ordner nicht leer";
    case ELOOP: return "zu viele Ebenen symbolischer Verweise";
    case EOVERFLOW: return "Wert zu groß für den Datentyp";
    case ENOTSUP: return "Vorgang nicht unterstützt";
    case ETIMEDOUT: return "Zeitüberschreitung";
    case EDQUOT: return "Speicherkontingent überschritten";
    case ESTALE: return "veralteter Dateiverweis";
    case ENOMEDIUM: return "kein Medium gefunden";
    case EINTR: return "unterbrochener Systemaufruf";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "Systemfehler %d", err);
        return text;
    }
    }
}

}  // namespace system_error
