// What the command-line runner makes of the reads of a command's output: the returned
// text, converted from the console's OEM code page, and the entries of the line list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rtl/Classes.h"
#include "winhost/winhost.h"

class CommandOutputFeeder {
 public:
  // lines may be absent. The console's code page is the session's at this moment.
  explicit CommandOutputFeeder(TStrings* lines);

  // One read of the output: its bytes up to the first NUL byte, if it holds one, are taken.
  void Feed(std::string_view bytes);
  // The end of the output: a character cut at its very end is given its replacement.
  void Finish();

  const std::string& Output() const { return output_; }
  std::string TakeOutput() { return std::move(output_); }

 private:
  // A line cut between two reads ends up whole in one entry; each entry is one line,
  // without its line break, so that the list grows by appending: an unfinished last line
  // is the only entry ever changed, each read's piece added at its end.
  class LineFeeder {
   public:
    explicit LineFeeder(TStrings& lines) : lines_(lines) {}
    void Feed(std::string_view text);

   private:
    TStrings& lines_;
    bool open_ = false;      // the last entry's line is not finished; before the first
                             // chunk the note counts as ended
    bool afterCr_ = false;   // the last read ended with a CR
    int ownCount_ = -1;      // the list's length right after this runner last wrote to it
  };

  void Take(std::size_t from);

  winhost::OemStreamDecoder decoder_;
  std::optional<LineFeeder> lines_;
  std::string output_;
};
