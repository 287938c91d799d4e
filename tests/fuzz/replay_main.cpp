// Runs a fuzz target without libFuzzer, so that every build compiles it and
// every test run replays its corpus: each file named on the command line, and
// each file of each folder named there, goes once through
// LLVMFuzzerTestOneInput, in name order. A crash, a failed check or a
// sanitizer report ends the run with an error; so does a folder without a
// single input, which would otherwise pass having tested nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "tests/fuzz/fuzz_target.h"

namespace {

namespace fs = std::filesystem;

// The inputs an argument names, sorted; false when it names none.
bool collect(const char *arg, std::vector<std::string> &inputs) {
    std::error_code ec;
    fs::file_status st = fs::status(arg, ec);
    if (fs::is_regular_file(st)) {
        inputs.emplace_back(arg);
        return true;
    }
    if (!fs::is_directory(st)) {
        std::fprintf(stderr, "%s: no such corpus file or folder\n", arg);
        return false;
    }
    std::vector<std::string> found;
    for (fs::directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            found.push_back(it->path().string());
        }
    }
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", arg, ec.message().c_str());
        return false;
    }
    if (found.empty()) {
        std::fprintf(stderr, "%s: the corpus folder holds no input\n", arg);
        return false;
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

// The input in a buffer of exactly its size, so that the sanitizers see a
// read past its end, as they do under libFuzzer.
bool replay(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "%s: read error\n", path.c_str());
        return false;
    }
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    // Named before it runs: a crash leaves the culprit as the last line.
    std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> inputs;
    bool ok = true;
    for (int i = 1; i < argc; i++) {
        ok = collect(argv[i], inputs) && ok;
    }
    if (!ok) {
        return 1;
    }
    for (const std::string &path : inputs) {
        if (!replay(path)) {
            return 1;
        }
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
