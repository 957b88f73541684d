// A program for the tests of the process routines. Each argument is one action, done in
// order; texts are hex-escaped with '#' ("#0D#0A" is CR LF, "#20" a blank, "#82" the byte 0x82):
//   o:TEXT   write TEXT to standard output      e:TEXT   write TEXT to standard error
//   s:MS     pause MS milliseconds               i        read standard input to its end and
//                                                         write "stdin=<bytes read>" CR LF
//   x:CODE   end with that exit code             f:PATH   create the (host) file PATH
//   l:COUNT  write COUNT lines "line 0" CR LF, "line 1" CR LF, ... to standard output
//   d:COUNT  write COUNT dots, no line break      p:PATH   write its process id into PATH
//   c        close standard output and errors     w:PATH   wait until the file PATH exists,
//                                                          10 s at most, else end with code 98
// Writes are unbuffered, so the order of the two channels is the order of the actions.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string Decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string action = argv[i];
    std::string value = action.size() > 2 ? action.substr(2) : std::string();
    switch (action[0]) {
      case 'o': WriteAll(1, Decode(value)); break;
      case 'e': WriteAll(2, Decode(value)); break;
      case 's': std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value.c_str()))); break;
      case 'x': return std::atoi(value.c_str());
      case 'f': close(open(value.c_str(), O_CREAT | O_WRONLY, 0644)); break;
      case 'l': {
        std::string lines;
        for (int n = 0; n < std::atoi(value.c_str()); ++n) lines += "line " + std::to_string(n) + "\r\n";
        WriteAll(1, lines);
        break;
      }
      case 'd': WriteAll(1, std::string(std::stoul(value), '.')); break;
      case 'p':  // whole when it is seen
        std::ofstream(value + ".new") << getpid();
        std::filesystem::rename(value + ".new", value);
        break;
      case 'c':
        close(1);
        close(2);
        break;
      case 'w': {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(value)) {
          if (std::chrono::steady_clock::now() > end) return 98;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        break;
      }
      case 'i': {
        std::size_t total = 0;
        char buffer[4096];
        for (ssize_t n; (n = read(0, buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
        WriteAll(1, "stdin=" + std::to_string(total) + "\r\n");
        break;
      }
      default: WriteAll(2, "proc_helper: unknown action " + action + "\n"); return 99;
    }
  }
  return 0;
}
