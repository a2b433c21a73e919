// The main of a fuzz target outside a libFuzzer build: replays the target's
// seed corpus through LLVMFuzzerTestOneInput, so every target runs once
// over its seeds in the test build (under the sanitizers).
//
//   <program> SEEDS-FILE [FILE...]       replay the seeds, then the files
//   <program> --write-corpus DIR SEEDS-FILE
//                                        write the seeds as raw files into
//                                        DIR (a libFuzzer corpus)
//
// A seeds file lists one fixture a line (relative to the source tree, '#'
// starts a comment); a ".hex" fixture is decoded as the test kit reads it,
// any other file is taken byte for byte.
#include "testkit/HexFixture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional, as with libFuzzer: a target that defines it is set up by it
// before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool readRaw(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

std::string rooted(const std::string& path)
{
    return path.empty() || path[0] == '/' ? path : std::string(KV_SOURCE_DIR) + "/" + path;
}

bool loadSeed(const std::string& path, std::string& out)
{
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".hex") == 0) {
        try {
            out = kvtest::loadHexFixture(path);
            return true;
        } catch (...) {
            return false;
        }
    }
    return readRaw(rooted(path), out);
}

bool loadSeedList(const std::string& listPath, std::vector<std::string>& names)
{
    std::ifstream in(rooted(listPath));
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos)
            names.push_back(line.substr(start));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    std::string corpusDir;
    if (argc > 2 && std::strcmp(argv[1], "--write-corpus") == 0) {
        corpusDir = argv[2];
        arg = 3;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: %s [--write-corpus DIR] SEEDS-FILE [FILE...]\n", argv[0]);
        return 2;
    }
    std::vector<std::string> names;
    if (!loadSeedList(argv[arg], names)) {
        std::fprintf(stderr, "cannot read the seeds file %s\n", argv[arg]);
        return 2;
    }
    if (corpusDir.empty() && LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int failed = 0;
    int replayed = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string bytes;
        if (!loadSeed(names[i], bytes)) {
            std::fprintf(stderr, "cannot read the seed %s\n", names[i].c_str());
            ++failed;
            continue;
        }
        if (!corpusDir.empty()) {
            std::ofstream out(corpusDir + "/seed-" + std::to_string(i), std::ios::binary);
            out.write(bytes.data(), std::streamsize(bytes.size()));
            if (!out)
                ++failed;
            continue;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++replayed;
    }
    for (int i = arg + 1; i < argc && corpusDir.empty(); ++i) {
        std::string bytes;
        if (!readRaw(argv[i], bytes)) {
            ++failed;
            continue;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++replayed;
    }
    std::printf("%d inputs replayed, %d unreadable\n", replayed, failed);
    return failed ? 1 : 0;
}
