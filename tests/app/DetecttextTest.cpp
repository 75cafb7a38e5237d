/*
 * Tests the message catalogue, both as free functions and through the window. They check the id
 * range from 0 to 37, the fallback to English for every language outside 0 to 2, and that all
 * languages use the same printf conversions in the same order and are valid UTF-8. They also check
 * that composing writes the expected text, never writes past MessageBufferSize and stops at 511
 * characters without splitting a UTF-8 sequence. Several odd catalogue texts are pinned exactly as
 * they stand. The window tests show that each composition replaces the shared FMessage buffer
 * completely.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "app/Detecttext.h"
#include "support/TestSupport.h"
#include "ui/Detect.h"

namespace {

// Characters (code points) of a UTF-8 text.
size_t CharCount(const std::string& text)
{
    // Only bytes of the form 10xxxxxx continue a sequence, so every other byte starts a new
    // character.
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

bool IsValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Lead bytes 0xC0, 0xC1, 0xF5 and above, and every bare continuation byte, give n = 0 and
        // so fail the check.
        size_t n = c < 0x80            ? 1
            : (c >= 0xC2 && c <= 0xDF) ? 2
            : (c >= 0xE0 && c <= 0xEF) ? 3
            : (c >= 0xF0 && c <= 0xF4) ? 4
                                       : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The conversions of a format, in order ("sd" for "%s ... %d").
std::string Conversions(const char* format)
{
    // This takes the character right after each '%'. "Install %s on COM%d" gives "sd".
    std::string out;
    for (const char* p = format; *p; ++p)
        if (*p == '%')
            out += *++p;
    return out;
}

std::string Text(int id, int language)
{
    const char* t = LookupMessage(id, language);
    return t ? t : "<none>";
}

} // namespace

TEST(MessageCatalogue, LooksUpOnlyIdsZeroToThirtySevenAndFallsBackToEnglish)
{
    // The list includes the extreme int values, to show that any language outside 0 to 2 falls
    // back.
    for (int language : { 0, 1, 2, 3, 255, -1, INT_MIN, INT_MAX }) {
        SCOPED_TRACE(language);
        EXPECT_EQ(LookupMessage(-1, language), nullptr);
        EXPECT_EQ(LookupMessage(38, language), nullptr);
        EXPECT_EQ(LookupMessage(INT_MIN, language), nullptr);
        for (int id = 0; id < MessageCount; ++id) {
            ASSERT_NE(LookupMessage(id, language), nullptr) << id;
            if (language < 0 || language > 2)
                EXPECT_EQ(LookupMessage(id, language), LookupMessage(id, 0)) << id; // the same text, not a copy
        }
    }
    EXPECT_EQ(Text(msgError, 0), "Error");
    EXPECT_EQ(Text(msgError, 1), "Erreur");
    EXPECT_EQ(Text(msgError, 2), "Fehler");
    EXPECT_EQ(Text(msgAppTitle, 2), "Soft-Modem Gerätetreibersetup");
}

TEST(MessageCatalogue, EveryLanguageTakesTheSameValuesInTheSameOrder)
{
    for (int id = 0; id < MessageCount; ++id) {
        SCOPED_TRACE(id);
        std::string english = Conversions(LookupMessage(id, 0));
        // English uses only these four conversion sequences, so callers pass a string, a number,
        // or a string and then a number.
        EXPECT_TRUE(english.empty() || english == "s" || english == "d" || english == "sd") << english;
        for (int language = 0; language < LanguageCount; ++language) {
            // Every translation must expect the same arguments in the same order, or a composition
            // would read the wrong value.
            EXPECT_EQ(Conversions(LookupMessage(id, language)), english) << "language " << language;
            EXPECT_TRUE(IsValidUtf8(LookupMessage(id, language))) << "language " << language;
        }
    }
}

TEST(MessageCatalogue, KeepsTheTextsThatLookLikeSlips)
{
    std::string frenchIntro = Text(msgIntroduction, 1);
    EXPECT_NE(frenchIntro.find("sous tension.\r\n\rIl est recommandé"), std::string::npos);
    size_t loneCr = 0;
    // When i is the last index, i + 1 equals size(), and std::string defines that position as
    // '\0', so the read stays in range.
    for (size_t i = 0; i < frenchIntro.size(); ++i)
        if (frenchIntro[i] == '\r' && frenchIntro[i + 1] != '\n')
            ++loneCr;
    // The French introduction has exactly one CR that is not followed by LF.
    EXPECT_EQ(loneCr, 1u);

    std::string germanFailed = Text(msgAutodetectFailed, 2);
    // The German failure text contains no line break.
    EXPECT_EQ(germanFailed.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Text(msgCancelledChecking, 1), "A été annulé pendant la vérification de  COM%d");
    EXPECT_EQ(Text(msgFinished, 2), "Fertig....");
    EXPECT_EQ(Text(msgCaptionSuffix, 0), " Device Driver Setup");
    EXPECT_EQ(Text(msgSearchingPorts, 2), "Es wird nach verfügbaren COM-Anschlüßen gesucht");
    EXPECT_EQ(Text(msgCloseCaption, 2), "&Schließen");
    EXPECT_EQ(Text(msgDetectHint, 1), "Détecter le câble du téléphone");
    // The longest texts do not fit the message buffer; they are only ever looked up.
    EXPECT_EQ(CharCount(Text(msgIntroduction, 2)), 627u);
}

namespace {

enum class Op { Text, Number, TextNumber, Chars, Copy };

struct ComposeCase {
    const char* Name;
    Op Operation;
    int Id;
    int Language;
    std::string TextArg;
    int32_t Number;
    std::string Expected;
};

// Runs one composition into a buffer with guard bytes after it; returns the buffer's text.
std::string RunCompose(const ComposeCase& c, bool* guardIntact = nullptr)
{
    // The whole storage is filled with 0x5A. The 64 bytes after MessageBufferSize act as a guard
    // that a composition must leave untouched.
    std::vector<char> storage(MessageBufferSize + 64, '\x5A');
    char* buffer = storage.data();
    switch (c.Operation) {
    case Op::Text:
        ComposeMessageText(buffer, c.Id, c.Language, c.TextArg);
        break;
    case Op::Number:
        ComposeMessageNumber(buffer, c.Id, c.Language, c.Number);
        break;
    case Op::TextNumber:
        ComposeMessageTextNumber(buffer, c.Id, c.Language, c.TextArg, c.Number);
        break;
    case Op::Chars:
        ComposeMessageChars(buffer, c.Id, c.Language, c.TextArg.c_str());
        break;
    case Op::Copy:
        // CopyMessage returns the buffer it was given.
        EXPECT_EQ(CopyMessage(buffer, c.Id, c.Language), buffer);
        break;
    }
    if (guardIntact) {
        *guardIntact = true;
        for (size_t i = MessageBufferSize; i < storage.size(); ++i)
            if (storage[i] != '\x5A')
                *guardIntact = false;
    }
    // The result runs up to the first null, so an id with no text must still leave an empty string
    // in the buffer.
    return buffer;
}

} // namespace

TEST(MessageCatalogue, ComposesAsPrintfWould)
{
    // These cases show that languages 3 and -1 fall back to English, that INT32_MIN prints in
    // full, that "%d %s" inside an argument is copied literally, and that ids 38 and -1 leave the
    // buffer empty.
    const ComposeCase cases[] = {
        { "checking port, English", Op::Number, msgCheckingPort, 0, "", 3, "Checking COM3" },
        { "checking port, French", Op::Number, msgCheckingPort, 1, "", 3, "Vérification COM3" },
        { "checking port, German", Op::Number, msgCheckingPort, 2, "", 3, "Überprüfe COM3" },
        { "language 3 is English", Op::Number, msgCheckingPort, 3, "", 4, "Checking COM4" },
        { "language -1 is English", Op::Number, msgCheckingPort, -1, "", 4, "Checking COM4" },
        { "negative number", Op::Number, msgCheckingPort, 0, "", -12, "Checking COM-12" },
        { "smallest number", Op::Number, msgCheckingPort, 0, "", INT32_MIN, "Checking COM-2147483648" },
        { "name then port, English", Op::TextNumber, msgAlreadyInstalled, 0, "Kelvara", 2,
            "Kelvara is already installed on COM2" },
        { "name then port, German", Op::TextNumber, msgAlreadyInstalled, 2, "Kelvara", 2,
            "Kelvara is schon an COM2 installiert" },
        { "name then port, German hint", Op::TextNumber, msgInstallOnPort, 2, "Gerät", 1,
            "Gerät an COM1 installieren" },
        { "empty name leaves its place empty", Op::TextNumber, msgAlreadyInstalled, 0, "", 1,
            " is already installed on COM1" },
        { "argument is not read as a format", Op::Text, msgInstallDevice, 0, "100%d %s", 0, "Install 100%d %s" },
        { "text only", Op::Text, msgUninstalling, 1, "X", 0,
            "Désinstallation de X. Ceci peut prendre quelques minutes." },
        { "chars", Op::Chars, msgCommandTooLong, 0, "a \"b\"", 0, "Command line too long:\r\na \"b\"" },
        { "copy, German", Op::Copy, msgPhoneNotFound, 2, "", 0, "Telefon nicht angeschlossen" },
        { "copy, French", Op::Copy, msgFinished, 1, "", 0, "Terminé..." },
        { "no text for id 38", Op::TextNumber, 38, 0, "x", 1, "" },
        { "no text for id -1", Op::Copy, -1, 0, "", 0, "" },
    };
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool guard = false;
        EXPECT_EQ(RunCompose(c, &guard), c.Expected);
        // No case may write past MessageBufferSize.
        EXPECT_TRUE(guard);
    }
}

TEST(MessageCatalogue, CutsALongCompositionAtFiveHundredElevenCharacters)
{
    // This is 22 visible characters plus CR and LF.
    const std::string prefix = "Command line too long:\r\n"; // 24 characters
    struct LongCase {
        const char* Name;
        std::string Unit; // one character, repeated
    } cases[] = { { "one byte each", "a" }, { "two bytes each", "é" }, { "three bytes each", "€" },
        { "four bytes each", "😀" } };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string arg;
        for (int i = 0; i < 600; ++i)
            arg += c.Unit;
        for (Op op : { Op::Text, Op::Chars }) {
            bool guard = false;
            std::string got = RunCompose({ "", op, msgCommandTooLong, 0, arg, 0, "" }, &guard);
            EXPECT_TRUE(guard);
            // The limit counts characters, not bytes. With a four-byte unit, the result is 24
            // bytes plus 487 * 4 bytes, yet still 511 characters.
            EXPECT_EQ(CharCount(got), 511u);
            EXPECT_TRUE(IsValidUtf8(got));
            std::string expected = prefix;
            // That is 511 - 24 = 487 copies of the unit.
            for (int i = 0; i < 511 - 24; ++i)
                expected += c.Unit;
            EXPECT_EQ(got, expected);
        }
    }

    // A character that straddles the limit is left out whole; broken UTF-8 is kept byte by byte.
    std::string straddle(511 - 24 - 1, 'a');
    straddle += "é€";
    // Here 24 + 486 characters of 'a' make 510, the two-byte character fits as the 511th, and the
    // three-byte character that would be the 512th is dropped.
    EXPECT_EQ(
        RunCompose({ "", Op::Text, msgCommandTooLong, 0, straddle, 0, "" }), prefix + std::string(486, 'a') + "é");
    std::string broken = "\xE2\x82x\xFF";
    // Bytes that do not form valid UTF-8 still come through unchanged when they fit.
    EXPECT_EQ(RunCompose({ "", Op::Chars, msgCommandTooLong, 0, broken, 0, "" }), prefix + broken);

    bool guard = false;
    std::string intro = RunCompose({ "", Op::Copy, msgIntroduction, 2, "", 0, "" }, &guard);
    EXPECT_TRUE(guard);
    EXPECT_EQ(CharCount(intro), 511u);
    // The result must be the first 511 characters of the 627-character German introduction, which
    // rfind at position 0 confirms as a prefix.
    EXPECT_EQ(std::string(LookupMessage(msgIntroduction, 2)).rfind(intro, 0), 0u);
}

class MessageBufferTest : public KelvaraTest { };

TEST_F(MessageBufferTest, WindowComposesInItsLanguageAndOverwritesTheBuffer)
{
    // The window composes in FLanguage and writes into its own FMessage buffer.
    TfrmDetect w;
    w.FLanguage = 2;
    EXPECT_STREQ(w.GetMessageText(msgError), "Fehler");
    // A 300-character composition comes first, so the shorter texts that follow show that no tail
    // of it survives.
    w.ComposeMessageChars(msgCommandTooLong, std::string(300, 'x').c_str());
    w.ComposeMessageNumber(msgCheckingPort, 3);
    EXPECT_STREQ(w.FMessage, "Überprüfe COM3");
    w.ComposeMessageTextNumber(msgDetectedOnPort, "Telefon", 2);
    EXPECT_STREQ(w.FMessage, "Telefon wurde an COM2 erkannt");
    w.ComposeMessageText(msgInstallDevice, "Gerät");
    EXPECT_STREQ(w.FMessage, "Installiere Gerät");
    // CopyMessage returns FMessage itself.
    EXPECT_EQ(w.CopyMessage(msgPhoneNotFound), w.FMessage);
    EXPECT_STREQ(w.FMessage, "Telefon nicht angeschlossen");
    w.FLanguage = 7;
    // Language 7 is outside 0 to 2 and falls back to English.
    EXPECT_STREQ(w.GetMessageText(msgError), "Error");
}
