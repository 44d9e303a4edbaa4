// A small stand-in for libFuzzer, so that every fuzz target also runs as an
// ordinary test under g++ and the sanitizers: it feeds the target its seed
// corpus, then a fixed number of pseudo-random and mutated inputs from a fixed
// seed, so that every run sees the same inputs.
//
//   fuzz_telnet [--runs N] [--seed S] [--max-len L] [CORPUS_DIR_OR_FILE...]
//
// Each directory given is read as a corpus (every file in it one input); a
// file is run as one input, which is how a saved failure is replayed. When an
// invariant breaks (abort) the input is saved as ./fuzz-failure-<target>.bin.
//
// Real fuzzing sessions use libFuzzer instead of this driver (clang only):
//
//   cmake -S . -B build-libfuzzer -DCMAKE_CXX_COMPILER=clang++ -DPELZO_LIBFUZZER=ON -DPELZO_SANITIZE=ON
//   cmake --build build-libfuzzer --target fuzz_telnet
//   mkdir -p /tmp/telnet-corpus
//   build-libfuzzer/tests/fuzz_telnet -max_total_time=600 /tmp/telnet-corpus tests/fuzz/corpus/telnet
//
// (new finds go to the first directory; the seeds are only read). Without
// the driver ctest runs each libFuzzer program over its seed corpus only.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// splitmix64: small, fast and the same everywhere.
struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
    uint8_t Byte() { return static_cast<uint8_t>(Next()); }
};

// Byte strings the parsers under test care about; inserting them whole finds
// the interesting paths much sooner than single random bytes do.
const std::string_view kTokens[] = {
    "\xff\xff", "\xff\xfa", "\xff\xf0", "\xff\xfb", "\xff\xfd", "\xff\xfc", "\xff\xfe", "\xff\x1f",
    "\x1b[", "\x1b[2J", "\x1b[s", "\x1b[u", "\x1b[1;31m", "\x1b[99;99H", "\x1b[K", ";",
    "@X", "@x1F", "@CLS@", "@NAME:A20@", "@", "\x01", "\x08", "\x0c", "\x07",
    "\r", "\n", "\r\n", "\r\0", "\x1a", "$", "-", "+", " ", "2147483647", "2147483648",
    "-2147483648", "$FFFFFFFF", "4294967296", "0", "9",
};

// One input's copy where the abort handler can reach it.
std::vector<uint8_t> gCurrent;
std::string gFailurePath;

void SaveCurrentOnAbort(int) {
    int fd = open(gFailurePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        const uint8_t* p = gCurrent.data();
        std::size_t left = gCurrent.size();
        while (left > 0) {
            ssize_t n = write(fd, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        close(fd);
        static const char msg[] = "fuzz: failing input saved as ";
        (void)!write(2, msg, sizeof msg - 1);
        (void)!write(2, gFailurePath.data(), gFailurePath.size());
        (void)!write(2, "\n", 1);
    }
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
}

void Run(const std::vector<uint8_t>& input) {
    gCurrent = input;
    // A copy of exactly the input's size, so that a read past its end is seen
    // by the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() ? input.size() : 1]);
    if (!input.empty()) std::memcpy(exact.get(), input.data(), input.size());
    LLVMFuzzerTestOneInput(exact.get(), input.size());
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Mutate(Random& rng, std::vector<uint8_t>& data, const std::vector<std::vector<uint8_t>>& corpus,
            std::size_t maxLen) {
    const std::size_t steps = 1 + rng.Below(6);
    for (std::size_t s = 0; s < steps; ++s) {
        switch (rng.Below(8)) {
            case 0:  // flip a bit
                if (!data.empty()) data[rng.Below(data.size())] ^= static_cast<uint8_t>(1u << rng.Below(8));
                break;
            case 1:  // replace a byte
                if (!data.empty()) data[rng.Below(data.size())] = rng.Byte();
                break;
            case 2:  // insert random bytes
            {
                std::size_t at = rng.Below(data.size() + 1);
                std::size_t n = 1 + rng.Below(8);
                for (std::size_t i = 0; i < n; ++i) data.insert(data.begin() + static_cast<long>(at), rng.Byte());
                break;
            }
            case 3:  // erase a stretch
                if (!data.empty()) {
                    std::size_t at = rng.Below(data.size());
                    std::size_t n = 1 + rng.Below(std::min<std::size_t>(16, data.size() - at));
                    data.erase(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
                }
                break;
            case 4:  // insert a token
            case 5: {
                std::string_view t = kTokens[rng.Below(std::size(kTokens))];
                std::size_t at = rng.Below(data.size() + 1);
                data.insert(data.begin() + static_cast<long>(at), t.begin(), t.end());
                break;
            }
            case 6:  // repeat a stretch
                if (!data.empty()) {
                    std::size_t at = rng.Below(data.size());
                    std::size_t n = 1 + rng.Below(std::min<std::size_t>(64, data.size() - at));
                    std::vector<uint8_t> piece(data.begin() + static_cast<long>(at),
                                               data.begin() + static_cast<long>(at + n));
                    std::size_t times = 1 + rng.Below(4);
                    for (std::size_t k = 0; k < times; ++k) data.insert(data.end(), piece.begin(), piece.end());
                }
                break;
            case 7:  // splice in a piece of another seed
                if (!corpus.empty()) {
                    const auto& other = corpus[rng.Below(corpus.size())];
                    if (!other.empty()) {
                        std::size_t from = rng.Below(other.size());
                        std::size_t n = 1 + rng.Below(other.size() - from);
                        std::size_t at = rng.Below(data.size() + 1);
                        data.insert(data.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                                    other.begin() + static_cast<long>(from + n));
                    }
                }
                break;
        }
    }
    if (data.size() > maxLen) data.resize(maxLen);
}

bool ParseCount(const char* text, uint64_t* out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (!end || *end != '\0' || end == text) return false;
    *out = v;
    return true;
}

int Usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--runs N] [--seed S] [--max-len L] [CORPUS_DIR_OR_FILE...]\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t runs = 20000, seed = 0x5E1205, maxLen = 1024;
    std::vector<fs::path> paths;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        uint64_t* target = a == "--runs" ? &runs : a == "--seed" ? &seed : a == "--max-len" ? &maxLen : nullptr;
        if (target) {
            if (i + 1 >= argc || !ParseCount(argv[++i], target)) return Usage(argv[0]);
        } else if (a.starts_with("--")) {
            return Usage(argv[0]);
        } else {
            paths.emplace_back(argv[i]);
        }
    }
    gFailurePath = "fuzz-failure-" + fs::path(argv[0]).filename().string() + ".bin";
    signal(SIGABRT, SaveCurrentOnAbort);

    std::vector<std::vector<uint8_t>> corpus;
    for (const fs::path& p : paths) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(p, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());  // same order on every machine
            for (const auto& f : files) corpus.push_back(ReadFile(f));
        } else if (fs::is_regular_file(p, ec)) {
            corpus.push_back(ReadFile(p));
        } else {
            std::fprintf(stderr, "%s: no such corpus: %s\n", argv[0], p.c_str());
            return 2;
        }
    }

    for (const auto& input : corpus) Run(input);

    Random rng{seed};
    std::vector<uint8_t> input;
    for (uint64_t r = 0; r < runs; ++r) {
        if (corpus.empty() || rng.Below(4) == 0) {
            input.resize(rng.Below(std::min<uint64_t>(maxLen, 512) + 1));
            for (auto& b : input) b = rng.Byte();
        } else {
            input = corpus[rng.Below(corpus.size())];
        }
        Mutate(rng, input, corpus, maxLen);
        Run(input);
    }
    std::printf("%s: %zu corpus inputs and %llu generated inputs (seed %llu) passed\n", argv[0], corpus.size(),
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(seed));
    return 0;
}
