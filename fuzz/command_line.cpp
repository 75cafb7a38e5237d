// The option parser over the raw command line (any bytes, not necessarily UTF-8). It must not
// crash; the display name and the extra arguments hold at most 260 characters; the setup mode is
// one of 0 to 4.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "app/CommandLine.h"

namespace {

constexpr size_t ArgumentLimit = 260;

// Characters as the parser counts them: a well-formed UTF-8 sequence is one, and so is every
// byte that is not part of one.
size_t Characters(const std::string& s)
{
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++count) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80            ? 1
            : (c >= 0xC2 && c <= 0xDF) ? 2
            : (c >= 0xE0 && c <= 0xEF) ? 3
            : (c >= 0xF0 && c <= 0xF4) ? 4
                                       : 1;
        if (i + n > s.size())
            n = 1;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                n = 1;
        i += n;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzWindow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TfrmDetect& w = FuzzWindow();
    w.FDisplayName = "Orvenna Kelvara";
    w.FExtraArgs.clear();
    w.FLanguage = 0;
    w.FSetupMode = 2;
    w.FLogEnabled = false;
    w.FTraceEnabled = false;
    Application->CommandLine.assign(reinterpret_cast<const char*>(data), size);

    w.ParseCommandLine();

    FUZZ_CHECK(Characters(w.FDisplayName) <= ArgumentLimit, "the display name holds at most 260 characters");
    FUZZ_CHECK(Characters(w.FExtraArgs) <= ArgumentLimit, "the extra arguments hold at most 260 characters");
    // As the parser's own decoding counts them too (every byte that is not UTF-8 is one).
    FUZZ_CHECK(DecodeCommandText(w.FDisplayName).size() <= ArgumentLimit, "the display name, decoded, is short");
    FUZZ_CHECK(DecodeCommandText(w.FExtraArgs).size() <= ArgumentLimit, "the extra arguments, decoded, are short");
    FUZZ_CHECK(w.FSetupMode >= 0 && w.FSetupMode <= 4, "the setup mode is one of 0 to 4");
    return 0;
}
