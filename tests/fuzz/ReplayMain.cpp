// Runs a fuzz target's inputs once each, without libFuzzer: every file named on the command
// line, and every file in each folder named. Built with each fuzz target in the normal build
// (and the sanitizer builds), so past findings replay in every test run and a corpus can be
// replayed under valgrind, which sees what the uninstrumented libraries do:
//   valgrind --error-exitcode=9 build/tests/fuzz/picture-replay build-fuzz/picture/corpus
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

void Collect(const std::string& path, std::vector<std::string>& files) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    files.push_back(path);
    return;
  }
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return;
  std::vector<std::string> inside;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') inside.push_back(path + "/" + e->d_name);
  }
  closedir(d);
  std::sort(inside.begin(), inside.end());
  for (const std::string& p : inside) Collect(p, files);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) Collect(argv[i], files);
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty vector has no data pointer; libFuzzer never passes null either.
    const uint8_t empty = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &empty : bytes.data(), bytes.size());
  }
  std::fprintf(stderr, "replayed %zu inputs\n", files.size());
  return files.empty() && argc > 1 ? 1 : 0;
}
