// Benchmark of the patch command: builds patch archives (large incompressible files, many small files, one
// large compressible file, packages listed in the manifest), serves them from a local HTTP server, and times
// the whole command beside `unzip -o`, `bsdtar -x` and `sha256sum` on the same archive. Prints throughput,
// ratios and peak resident memory at two archive sizes, which must come out about the same.
//
//   bench_patch [--mb N] [--work DIR]      N: size of the larger archive's content in MB (default 320)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "patch/patch_harness.h"

namespace fs = std::filesystem;
using patch_test::Json;

namespace {

struct Measure {
  double seconds = 0;
  long peak_kb = 0;
  int status = 0;
};

// Runs argv to its end in a child of its own: wall time and the child's peak resident memory.
Measure run(const std::vector<std::string>& argv, bool quiet = true) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (quiet) {
      FILE* null = std::fopen("/dev/null", "w");
      dup2(fileno(null), 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_kb = usage.ru_maxrss;
  m.status = status;
  return m;
}

void must(const Measure& m, const std::string& what) {
  if (!WIFEXITED(m.status) || WEXITSTATUS(m.status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", what.c_str(), m.status);
    std::exit(1);
  }
}

// Fast incompressible bytes.
void write_random(const fs::path& path, size_t size, uint64_t seed) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  std::vector<uint64_t> block(1 << 16);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t done = 0; done < size;) {
    for (auto& v : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      v = x;
    }
    size_t n = std::min(size - done, block.size() * sizeof(uint64_t));
    f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

void write_text(const fs::path& path, size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path);
  size_t done = 0;
  for (size_t line = 0; done < size; ++line) {
    // Appended, not "literal" + temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
    std::string s = std::string("[").append(std::to_string(line)) +
                    "] Engine.VorlanGame loaded package chunk at offset " + std::to_string(line * 4096) +
                    " without change\n";
    f << s;
    done += s.size();
  }
}

std::string sha256_file(const fs::path& path) {
  FILE* p = popen(("sha256sum '" + path.string() + "'").c_str(), "r");
  char buf[65] = {};
  if (std::fread(buf, 1, 64, p) != 64) buf[0] = 0;
  pclose(p);
  return buf;
}

struct Archive {
  fs::path zip;
  uintmax_t content = 0;  // bytes of all entries, uncompressed
  std::vector<fs::path> packages;  // as they lie in the source tree
};

// Content scaled to about mb megabytes: 60% large random files (two of them packages), 10% small files,
// 30% one compressible file.
Archive build_archive(const fs::path& dir, size_t mb) {
  const size_t total = mb << 20;
  fs::path src = dir / "src";
  fs::remove_all(dir);
  fs::create_directories(src);
  Archive a;
  const size_t large = total * 6 / 10 / 4;
  for (int i = 0; i < 4; ++i) {
    fs::path p = i < 2 ? src / "client_files/VorlanGame/CookedPCConsole" / ("Pack" + std::to_string(i) + ".upk")
                       : src / "client_files/Movies" / ("Intro" + std::to_string(i) + ".bik");
    write_random(p, large, i + mb);
    if (i < 2) a.packages.push_back(p);
  }
  const size_t small = 8 << 10;
  const size_t small_count = total / 10 / small;
  for (size_t i = 0; i < small_count; ++i) {
    std::string name = std::string("f").append(std::to_string(i)).append(".ini");  // appended: see write_text
    write_random(src / "client_files/Config" / std::to_string(i % 50) / name, small, i);
  }
  write_text(src / "client_files/Logs/changes.log", total * 3 / 10);

  Json patches = Json::array();
  for (const auto& p : a.packages)
    patches.push_back({{"file_hash", sha256_file(p)}, {"patch_file", "none.script"}, {"upk_file", p.filename()}});
  patch_test::write_file(src / "upk_patches/manifest.json", Json{{"patches", patches}}.dump());

  for (const auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file()) a.content += e.file_size();
  a.zip = dir / "patch.zip";
  std::string cmd = "cd '" + src.string() + "' && zip -q -r '" + a.zip.string() + "' client_files upk_patches";
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  return a;
}

double mbps(uintmax_t bytes, double s) { return static_cast<double>(bytes) / (1 << 20) / s; }

// One size: the launcher's command against the peers; returns the launcher's peak memory.
long bench_size(const fs::path& work, size_t mb, const std::string& self) {
  std::printf("\n== archive content %zu MB\n", mb);
  Archive a = build_archive(work / ("a" + std::to_string(mb)), mb);
  uintmax_t zip_size = fs::file_size(a.zip);
  std::printf("archive %.1f MB on disk, %.1f MB content\n", zip_size / 1048576.0, a.content / 1048576.0);

  patch_test::LocalServer server;
  server.serve_file("patch.zip", a.zip);
  fs::path client = work / "client", res = work / "res";
  fs::remove_all(client);
  fs::create_directories(res / "resources");

  Measure launcher = run({self, "--client", server.url("/files/patch.zip"), client.string(), res.string()});
  must(launcher, "patch command");
  fs::path out = work / "peer";
  fs::remove_all(out);
  fs::create_directories(out);
  Measure unzip = run({"unzip", "-o", "-q", a.zip.string(), "-d", out.string()});
  must(unzip, "unzip");
  fs::remove_all(out);
  fs::create_directories(out);
  Measure bsdtar = run({"bsdtar", "-x", "-f", a.zip.string(), "-C", out.string()});
  must(bsdtar, "bsdtar");
  std::vector<std::string> sha = {"sha256sum"};
  uintmax_t package_bytes = 0;
  for (const auto& p : a.packages) sha.push_back(p.string()), package_bytes += fs::file_size(p);
  Measure sha256 = run(sha);
  must(sha256, "sha256sum");
  Measure curl = run({"curl", "-s", "-o", (work / "download.zip").string(), server.url("/files/patch.zip")});
  must(curl, "curl");

  auto row = [&](const char* name, const Measure& m, uintmax_t bytes) {
    std::printf("%-34s %7.2f s %8.1f MB/s %8ld KB peak   launcher/peer time %5.2f\n", name, m.seconds,
                mbps(bytes, m.seconds), m.peak_kb, launcher.seconds / m.seconds);
  };
  std::printf("%-34s %7.2f s %8.1f MB/s %8ld KB peak\n", "launcher: whole patch command", launcher.seconds,
              mbps(a.content, launcher.seconds), launcher.peak_kb);
  row("curl -o (download only)", curl, zip_size);
  row("unzip -o (extraction)", unzip, a.content);
  row("bsdtar -x (extraction)", bsdtar, a.content);
  row("sha256sum (packages)", sha256, package_bytes);
  Measure peers{curl.seconds + unzip.seconds + sha256.seconds, 0, 0};
  std::printf("%-34s %7.2f s                                   launcher/peer time %5.2f\n",
              "curl + unzip + sha256sum", peers.seconds, launcher.seconds / peers.seconds);
  fs::remove_all(out);
  fs::remove_all(client);
  fs::remove_all(work / ("a" + std::to_string(mb)));
  fs::remove(work / "download.zip");
  return launcher.peak_kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--client") {
    auto answer = patch_test::run_patch_command({{"url", argv[2]}, {"clientDir", argv[3]}}, fs::path(argv[4]));
    if (!answer.reply || (*answer.reply)["ok"] != true) {
      std::fprintf(stderr, "patch failed: %s\n", answer.reply ? answer.reply->dump().c_str() : "no answer");
      return 1;
    }
    return 0;
  }
  size_t mb = 320;
  fs::path work = fs::temp_directory_path() / "skarvelion-bench-patch";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--mb") mb = std::stoul(argv[i + 1]);
    else if (std::string(argv[i]) == "--work") work = argv[i + 1];
  }
  std::string self = fs::read_symlink("/proc/self/exe").string();
  fs::create_directories(work);
  long small = bench_size(work, mb / 4, self);
  long large = bench_size(work, mb, self);
  std::printf("\nlauncher peak resident memory: %ld KB at %zu MB, %ld KB at %zu MB (ratio %.2f)\n", small, mb / 4,
              large, mb, static_cast<double>(large) / small);
  fs::remove_all(work);
  return 0;
}
