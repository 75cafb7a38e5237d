// The message catalogue and its composition into the window's message buffer.

#include "app/Detecttext.h"

#include <charconv>

#include "ui/Detect.h"

namespace {

// Language-major: entry language * MessageCount + id. UTF-8; a line break is CR LF.
// clang-format off
const char* const MessageCatalogue[LanguageCount * MessageCount] = {
    // English
    /*  0 msgSearchingPorts */ "Searching for available ports",
    /*  1 msgAlreadyInstalled */ "%s is already installed on COM%d",
    /*  2 msgCheckingPort */ "Checking COM%d",
    /*  3 msgCancelledChecking */ "Cancelled while checking COM%d",
    /*  4 msgPhoneNotFound */ "Phone not found",
    /*  5 msgFinished */ "Finished...",
    /*  6 msgInstallOnPort */ "Install %s on COM%d",
    /*  7 msgInstallDevice */ "Install %s",
    /*  8 msgSelectedOnPort */ "Selected %s on COM%d",
    /*  9 msgError */ "Error",
    /* 10 msgCaptionSuffix */ " Device Driver Setup",
    /* 11 msgCancelCaption */ "Cancel",
    /* 12 msgCancelHint */ "Cancel",
    /* 13 msgInstallCaption */ "&Install",
    /* 14 msgInstallHint */ "Install Phone Driver",
    /* 15 msgUninstallCaption */ "&Uninstall",
    /* 16 msgUninstallHint */ "Remove Phone Driver",
    /* 17 msgCloseCaption */ "&Close",
    /* 18 msgCloseHint */ "Close Application",
    /* 19 msgPortsCaption */ "Available Ports",
    /* 20 msgIntroduction */
        "Use this program to install your GSM compatible mobile phone on the selected or detected "
        "COM port.\r\n\r\n"
        "If you choose to detect the phone, ensure that your phone is connected to a valid COM "
        "port, and that it is switched on.\r\n\r\n"
        "It is recommended that you close all other applications, and ensure that no other devices "
        "are connected to any COM ports before proceeding.\r\n\r\n"
        "Choose a COM port below, or click on Detect. Then click on Install to continue or Close "
        "to quit.",
    /* 21 msgDetectCaption */ "Detect",
    /* 22 msgDetectHint */ "Detect Phone Cable",
    /* 23 msgDetectedOnPort */ "Detected %s on COM%d",
    /* 24 msgWarning */ "Warning",
    /* 25 msgAutodetectFailed */
        "Autodetection failed.\r\n\r\n"
        "To install the Soft Modem Device Driver manually,\r\n"
        "select the COM port and then click on Install.",
    /* 26 msgConnectPhone */
        "Please make sure that your phone is connected to a COM port\r\n"
        "using the supplied cable, and that it has been switched on for\r\n"
        "long enough to have initialised.",
    /* 27 msgConfirmation */ "Confirmation",
    /* 28 msgInvalidPort */ "Invalid COM port selected.",
    /* 29 msgSelectDriver */ "Select a Phone Driver.",
    /* 30 msgInstalling */ "Installing %s on COM%d. This may take a few minutes...",
    /* 31 msgUninstalling */ "Uninstalling %s. This may take a few minutes...",
    /* 32 msgNotOnNT */ "This Program does not run on Windows NT",
    /* 33 msgShortPathError */ "Error calling GetShortPathName(%s)",
    /* 34 msgSetupRunError */ "Error running driver setup program:\r\n%s",
    /* 35 msgCommandTooLong */ "Command line too long:\r\n%s",
    /* 36 msgInstallError */ "Install Error",
    /* 37 msgAppTitle */ "Soft Modem Device Driver Setup",
    // French
    /*  0 msgSearchingPorts */ "Recherche pour des ports disponibles",
    /*  1 msgAlreadyInstalled */ "%s est déjà installé sur COM%d",
    /*  2 msgCheckingPort */ "Vérification COM%d",
    /*  3 msgCancelledChecking */ "A été annulé pendant la vérification de  COM%d",
    /*  4 msgPhoneNotFound */ "Le téléphone n'a pas été trouvé",
    /*  5 msgFinished */ "Terminé...",
    /*  6 msgInstallOnPort */ "Installer %s sur COM%d",
    /*  7 msgInstallDevice */ "Installer %s",
    /*  8 msgSelectedOnPort */ "Sélectionné %s sur COM%d",
    /*  9 msgError */ "Erreur",
    /* 10 msgCaptionSuffix */ " programme d'installation du gestionnaire de périphériques",
    /* 11 msgCancelCaption */ "Annuler",
    /* 12 msgCancelHint */ "Annuler",
    /* 13 msgInstallCaption */ "&Installer",
    /* 14 msgInstallHint */ "Installer le pilote du téléphone",
    /* 15 msgUninstallCaption */ "&Désinstaller",
    /* 16 msgUninstallHint */ "Supprimer le pilote du téléphone",
    /* 17 msgCloseCaption */ "&Fermer",
    /* 18 msgCloseHint */ "Fermer l'application",
    /* 19 msgPortsCaption */ "Ports disponibles",
    /* 20 msgIntroduction */
        "Utilisez ce programme pour installer votre compatible GSM téléphone mobile dans le port "
        "COM sélectionné ou détecté.\r\n\r\n"
        "Si vous choisissez de détecter le téléphone, assurez-vous que votre téléphone a été "
        "connecté à un port COM valide et qu'il a été mis sous tension.\r\n\rIl est recommandé de "
        "fermer toute autre application et de ne pas avoir d'autres périphériques connectés à tout "
        "port COM avant de démarrer.\r\n\r\n"
        "Choisissez un port COM ci-dessous ou cliquez sur Détecter. Puis cliquez sur Installer "
        "pour continuer ou sur Fermer pour quitter.",
    /* 21 msgDetectCaption */ "Détecter",
    /* 22 msgDetectHint */ "Détecter le câble du téléphone",
    /* 23 msgDetectedOnPort */ "Détecter %s sur COM%d",
    /* 24 msgWarning */ "Attention",
    /* 25 msgAutodetectFailed */
        "L'auto-détection a échoué\r\n\r\n"
        "Pour installer le gestionnaire de périphérique du modem logiciel\r\n"
        "manuellement, sélectionnez le port COM et cliquez sur Installer.",
    /* 26 msgConnectPhone */
        "Assurez-vous que votre téléphone est connecté à un port COM\r\n"
        "en utilisant le câble fourni, et qu'il est mis sous tension depuis\r\n"
        "suffisamment longtemps pour avoir été initialisé.",
    /* 27 msgConfirmation */ "Confirmation",
    /* 28 msgInvalidPort */ "Port COM invalide sélectionné.",
    /* 29 msgSelectDriver */ "Sélectionnez le pilote du téléphone.",
    /* 30 msgInstalling */ "Installation de %s sur COM%d. Ceci peut prendre quelques minutes.",
    /* 31 msgUninstalling */ "Désinstallation de %s. Ceci peut prendre quelques minutes.",
    /* 32 msgNotOnNT */ "Ce programme ne peut s'exécuter sous Windows NT.",
    /* 33 msgShortPathError */ "Erreur d'appel GetShortPathName (%s).",
    /* 34 msgSetupRunError */
        "Erreur d'exécution du gestionnaire de périphériques du programme d'installation:\r\n"
        "%s",
    /* 35 msgCommandTooLong */ "La ligne de commande est trop longue:\r\n%s",
    /* 36 msgInstallError */ "Erreur d'installation.",
    /* 37 msgAppTitle */ "Programme d'installation du gestionnaire de périphériques du modem logiciel",
    // German
    /*  0 msgSearchingPorts */ "Es wird nach verfügbaren COM-Anschlüßen gesucht",
    /*  1 msgAlreadyInstalled */ "%s is schon an COM%d installiert",
    /*  2 msgCheckingPort */ "Überprüfe COM%d",
    /*  3 msgCancelledChecking */ "Abbruch während der Überprüfung von COM%d",
    /*  4 msgPhoneNotFound */ "Telefon nicht angeschlossen",
    /*  5 msgFinished */ "Fertig....",
    /*  6 msgInstallOnPort */ "%s an COM%d installieren",
    /*  7 msgInstallDevice */ "Installiere %s",
    /*  8 msgSelectedOnPort */ "%s an COM%d ausgewählt",
    /*  9 msgError */ "Fehler",
    /* 10 msgCaptionSuffix */ " Gerätetreiber Setup",
    /* 11 msgCancelCaption */ "Abbruch",
    /* 12 msgCancelHint */ "Abbruch",
    /* 13 msgInstallCaption */ "&Installieren",
    /* 14 msgInstallHint */ "Installation des Telefontreibers",
    /* 15 msgUninstallCaption */ "&Deinstallieren",
    /* 16 msgUninstallHint */ "Entfernen des Telefontreibers",
    /* 17 msgCloseCaption */ "&Schließen",
    /* 18 msgCloseHint */ "Anwendung wird geschlossen",
    /* 19 msgPortsCaption */ "Verfügbare COM-Anschlußes",
    /* 20 msgIntroduction */
        "Mit diesem Programm können Sie Ihr GSM-fähiges Mobiltelefon entweder an einem von Ihnen "
        "gewünschten COM-Anschluß installieren oder Sie lassen das Programm danach suchen.\r\n\r\n"
        "Wenn Sie automatisch suchen lassen wollen, schließen Sie Ihr Mobiltelefon an den Computer "
        "an und schalten es ein.\r\n\r\n"
        "Es ist unbedingt erforderlich das alle Anwendungen geschlossen werden. Stellen Sie "
        "sicher, daß keine anderen Geräte an den seriellen Schnittstellen angeschlossen "
        "sind.\r\n\r\n"
        "Wählen Sie ein COM-Anschluß aus der Liste aus oder wählen Sie Autom. Erkennung. Danach "
        "klicken Sie auf Installieren um weiter zu machen oder Schließen um abzubrechen.",
    /* 21 msgDetectCaption */ "Autom. Erkennung",
    /* 22 msgDetectHint */ "Telefonanschlußkabel wird überprüft",
    /* 23 msgDetectedOnPort */ "%s wurde an COM%d erkannt",
    /* 24 msgWarning */ "Warnung",
    /* 25 msgAutodetectFailed */
        "Autom. Erkennung fehlerhaft. Um die Soft-Modem Gerätetreiber manuell zu installieren "
        "wählen Sie ein COM-Anschluß und klicken dann auf Installieren.",
    /* 26 msgConnectPhone */
        "Stellen Sie bitte sicher, daß Ihr Telefon über das mitgelieferte Kabel\r\n"
        "an einem COM-Anschluß angeschlossen ist, daß das Telefon\r\n"
        "eingeschaltet ist und Sie bei Ihren Netzanbieter angemeldet sind.",
    /* 27 msgConfirmation */ "Bestätigung",
    /* 28 msgInvalidPort */ "Ausgewählter COM-Anschluß ist nicht verfügbar.",
    /* 29 msgSelectDriver */ "Wählen Sie einen Treiber für das Telefon.",
    /* 30 msgInstalling */
        "%s wird an COM%d installiert. Dieser Vorgang kann mehrere Minuten in Anspruch nehmen...",
    /* 31 msgUninstalling */ "%s wird deinstalliert. Dieser Vorgang kann mehrere Minuten in Anspruch nehmen...",
    /* 32 msgNotOnNT */ "Dieses Programm läuft nicht unter Windows NT",
    /* 33 msgShortPathError */ "Es ist ein Fehler beim Aufrufen von GetShortPathName(%s) aufgetreten",
    /* 34 msgSetupRunError */ "Es ist ein Fehler beim Starten des Treibersetupprogramms aufgetreten:\r\n%s",
    /* 35 msgCommandTooLong */ "Die Befehlszeile ist zu lang:\r\n%s",
    /* 36 msgInstallError */ "Fehler bei der Installation",
    /* 37 msgAppTitle */ "Soft-Modem Gerätetreibersetup",
};
// clang-format on

static_assert(sizeof MessageCatalogue / sizeof MessageCatalogue[0] == LanguageCount * MessageCount);

// Length in bytes of the UTF-8 character at p. A byte that starts no valid sequence, and each
// byte of a broken one, counts as a character of its own, so nothing is ever dropped or merged.
size_t CharLength(const unsigned char* p)
{
    // The length comes from the lead byte alone. Below C0 it is one byte, and continuation bytes
    // fall in that range too; then come two, three or four bytes, and F8 and above count as one.
    // Example: E2 gives 3 and F8 gives 1.
    unsigned char c = p[0];
    size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
    // A lead byte followed by anything but a 10xxxxxx byte counts as one character on its own, and
    // the bytes after it are measured afresh as characters of their own.
    for (size_t k = 1; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return 1;
    return n;
}

// Fills the buffer with at most MessageBufferChars characters. A character that no longer fits is
// left out with everything after it, so the text is cut at a character boundary and the buffer
// (four bytes per character and the zero) can never overflow.
class BufferWriter {
public:
    // The writer keeps no copy: it writes directly into the caller's buffer from its first byte,
    // so each writer replaces whatever the buffer held.
    explicit BufferWriter(char* buffer)
        : FBuffer(buffer)
    {
    }
    // The zero is written when the writer goes out of scope. Every return path of its users
    // therefore leaves a terminated string, an empty one when nothing was appended.
    ~BufferWriter() { FBuffer[FBytes] = 0; }

    // Each pass copies one whole character, whatever its byte count, and counts it as one.
    void Append(const char* text, size_t length)
    {
        auto p = reinterpret_cast<const unsigned char*>(text);
        size_t at = 0;
        // Once FChars reaches MessageBufferChars, every further append on this writer adds
        // nothing, across all calls.
        while (at < length && FChars < MessageBufferChars) {
            size_t n = CharLength(p + at);
            // A sequence that runs past the given length is clamped, so no byte beyond that length
            // is copied; the bytes that remain still count as one character.
            if (n > length - at)
                n = length - at;
            for (size_t k = 0; k < n; ++k)
                FBuffer[FBytes++] = text[at + k];
            at += n;
            ++FChars;
        }
    }
    // Counts up to the terminating zero, so the text must be zero-terminated.
    void Append(const char* text)
    {
        size_t length = 0;
        while (text[length] != 0)
            ++length;
        Append(text, length);
    }

private:
    char* FBuffer;
    // FBytes is the write position in bytes and FChars the number of characters written; the two
    // differ once multi-byte characters appear.
    size_t FBytes = 0;
    int FChars = 0;
};

// printf with the two conversions the catalogue uses. A missing argument leaves its place empty.
void Compose(char* buffer, int id, int language, const char* text, const int32_t* number)
{
    // The writer is built before the lookup, so an unknown id still leaves an empty, terminated
    // buffer.
    BufferWriter out(buffer);
    const char* format = LookupMessage(id, language);
    if (format == nullptr)
        return;
    const char* run = format; // start of the literal text not yet written
    // Literal text is not copied character by character. run marks where it starts, and it is
    // flushed in one append only when a conversion is met or the format ends.
    for (const char* p = format; *p != 0; ++p) {
        // Only %s, %d and %% are conversions. A percent sign before any other character, or at the
        // very end of the format, stays part of the literal run.
        if (p[0] != '%' || (p[1] != 's' && p[1] != 'd' && p[1] != '%'))
            continue;
        out.Append(run, static_cast<size_t>(p - run));
        if (p[1] == 's') {
            // A null text leaves the place of %s empty; the number-only wrapper always passes null
            // here.
            if (text != nullptr)
                out.Append(text);
        } else if (p[1] == 'd') {
            if (number != nullptr) {
                // Sixteen bytes hold any 32-bit value in decimal; the longest, -2147483648, takes
                // eleven characters.
                char digits[16];
                auto result = std::to_chars(digits, digits + sizeof digits, *number);
                out.Append(digits, static_cast<size_t>(result.ptr - digits));
            }
        } else {
            out.Append("%", 1);
        }
        // Moves p onto the conversion letter, so run restarts just after it and the loop's own
        // increment resumes the scan there. Example: Checking COM%d with 3 writes Checking COM,
        // then 3, giving Checking COM3.
        ++p;
        run = p + 1;
    }
    // Writes whatever literal text follows the last conversion, or the whole format when it has no
    // conversion.
    out.Append(run);
}

} // namespace

// Returns a pointer into the static catalogue, so the text lives for the whole program and must
// not be changed.
const char* LookupMessage(int id, int language)
{
    // An unknown id gives null, which the composing functions here turn into an empty message.
    if (id < 0 || id >= MessageCount)
        return nullptr;
    // An unknown language falls back to the first language in the catalogue rather than failing.
    if (language < 0 || language >= LanguageCount)
        language = 0;
    // Entries are stored language-major, so language 1 and id 2 select the second language's
    // Checking COM%d entry.
    return MessageCatalogue[language * MessageCount + id];
}

void ComposeMessageText(char* buffer, int id, int language, const std::string& text)
{
    // Only a text is passed, so any %d in the message is left empty.
    Compose(buffer, id, language, text.c_str(), nullptr);
}

void ComposeMessageNumber(char* buffer, int id, int language, int32_t number)
{
    // The number is passed by address so Compose can tell a missing argument from zero; any %s
    // stays empty.
    Compose(buffer, id, language, nullptr, &number);
}

void ComposeMessageTextNumber(char* buffer, int id, int language, const std::string& text, int32_t number)
{
    // With both arguments given, id 1 in the first language with the text Phone and the number 3
    // gives Phone is already installed on COM3.
    Compose(buffer, id, language, text.c_str(), &number);
}

void ComposeMessageChars(char* buffer, int id, int language, const char* chars)
{
    // A null chars pointer leaves %s empty, since Compose checks the text before appending it.
    Compose(buffer, id, language, chars, nullptr);
}

// Copies the message as it stands: no conversion is expanded, so %s and %% appear literally. The
// copy is still cut to MessageBufferChars characters, and the buffer itself is returned.
const char* CopyMessage(char* buffer, int id, int language)
{
    BufferWriter out(buffer);
    if (const char* text = LookupMessage(id, language))
        out.Append(text);
    return buffer;
}

// Unlike CopyMessage, this returns the catalogue entry itself, unformatted and not cut to any
// length, and null for an unknown id.
const char* TfrmDetect::GetMessageText(int id)
{
    return LookupMessage(id, FLanguage);
}
// These members write into FMessage in the window's current FLanguage, replacing what the buffer
// held before.
void TfrmDetect::ComposeMessageText(int id, const std::string& text)
{
    ::ComposeMessageText(FMessage, id, FLanguage, text);
}
void TfrmDetect::ComposeMessageNumber(int id, int32_t n)
{
    ::ComposeMessageNumber(FMessage, id, FLanguage, n);
}
void TfrmDetect::ComposeMessageTextNumber(int id, const std::string& t, int32_t n)
{
    ::ComposeMessageTextNumber(FMessage, id, FLanguage, t, n);
}
void TfrmDetect::ComposeMessageChars(int id, const char* c)
{
    ::ComposeMessageChars(FMessage, id, FLanguage, c);
}
// Returns FMessage, so the pointer shows the current text only until the next compose or copy
// overwrites the buffer.
const char* TfrmDetect::CopyMessage(int id)
{
    return ::CopyMessage(FMessage, id, FLanguage);
}
