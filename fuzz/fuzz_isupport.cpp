// The values of a 005 (capabilities) line: the parameters are cut as server parameters, each token
// splits at its first "=", and PREFIX and CHANMODES values come apart into their pieces without
// inventing or losing bytes.
#include "fuzzcheck.h"
#include "server/serverline.h"
#include "shared/commirc.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string rest(reinterpret_cast<const char *>(data), size);
    CutServerParam(rest); // the own nick
    size_t tokens = 0;
    while (!rest.empty()) {
        FUZZ_CHECK(++tokens <= size + 1);
        const std::string token = CutServerParam(rest);
        const size_t equals = token.find('=');
        const std::string name = token.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : token.substr(equals + 1);

        // PREFIX: "(modes)symbols", or symbols alone.
        const TPrefixSpec prefix = SplitPrefixSpec(value);
        FUZZ_CHECK(prefix[0].size() + prefix[1].size() <= value.size());
        if (value.empty() || value[0] != '(')
            FUZZ_CHECK(prefix[0].empty() && prefix[1] == value);
        const size_t close = value.find(')');
        if (!value.empty() && value[0] == '(' && close != std::string::npos) {
            // The mode letters lose trailing blanks (the tokenizer's rule), nothing else.
            std::string letters = value.substr(1, close - 1);
            letters.erase(std::min(letters.find_last_not_of(' ') + 1, letters.size()));
            FUZZ_CHECK(prefix[0] == letters);
            FUZZ_CHECK(prefix[1] == value.substr(close + 1));
        }
        // The letters and symbols are used in pairs, as the login does.
        const size_t pairs = std::min(prefix[0].size(), prefix[1].size());
        FUZZ_CHECK(pairs <= value.size() / 2);

        // CHANMODES: four classes at the commas, each in its place.
        const TChanModes modes = SplitChanModes(value);
        std::string joined;
        size_t used = 0;
        for (size_t i = 0; i < modes.size(); ++i) {
            FUZZ_CHECK(!HasByte(modes[i], ','));
            used += modes[i].size();
        }
        FUZZ_CHECK(used <= value.size());
        if (std::count(value.begin(), value.end(), ',') <= 3) {
            joined = modes[0];
            for (size_t i = 1; i < modes.size() && joined.size() < value.size(); ++i)
                joined += "," + modes[i];
            FUZZ_CHECK(joined == value);
        }
        (void)name;
    }
    return 0;
}
