/*
 * Tests the string-list class on what its callers rely on: name=value lookups, index errors and
 * their message, the three line ends, comma text, Windows-1252 files, copies and moves, and the
 * heap a list holds. The longest test puts a list and a plain vector through the same 6000 random
 * changes and compares them after each one. Any change to how the list stores its lines, including
 * long lines and lines grown in place, must keep the two equal. The memory tests measure the heap
 * before the list exists and again inside its scope, and are skipped where the build does not
 * measure it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

// Names and Values split each line at its first "=", so "X=a=b" has the name X and the value a=b.
// A line with no "=" has an empty name and is found only by IndexOf, which compares whole lines
// and ignores letter case, so "b" is found at index 1.
TEST(StringList, NameValueLines) {
  TStringList list{"A=1", "B", "a=2", "X=a=b", "Key With Blank= v "};
  EXPECT_EQ(list.Names(0), "A");
  EXPECT_EQ(list.Names(1), "");  // no "=": no name
  EXPECT_EQ(list.Values("a"), "1");  // first match, letter case ignored
  EXPECT_EQ(list.Values("X"), "a=b");
  EXPECT_EQ(list.ValueFromIndex(3), "a=b");
  EXPECT_EQ(list.Values("key with blank"), " v ");
  EXPECT_EQ(list.IndexOfName("b"), -1);
  EXPECT_EQ(list.IndexOf("b"), 1);
  list.SetValue("A", "9");
  EXPECT_EQ(list[0], "A=9");
  // SetValue on a name that is absent adds "name=value" as a new last line.
  list.SetValue("new", "x");
  EXPECT_EQ(list[list.Count() - 1], "new=x");
  // Setting a value to empty removes the line instead of leaving "new=".
  list.SetValue("new", "");
  EXPECT_EQ(list.IndexOfName("new"), -1);
}

// Get and Put refuse an index equal to the count. Delete refuses a negative index. Insert accepts
// the count itself, which appends, as the random test below relies on, but nothing past it.
TEST(StringList, IndexErrors) {
  TStringList list{"a"};
  EXPECT_THROW(list.Get(1), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
  EXPECT_THROW(list.Insert(2, "x"), EListError);
  try {
    list.Put(5, "x");
  } catch (const EListError& e) {
    // The message carries the index that was asked for.
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
}

// Every change of a list, followed against a plain vector of lines: short and empty
// lines, lines longer than the list's blocks, lines rewritten or grown at the end (as a
// line that grows read by read) and in the middle, deletions from both ends and copies.
TEST(StringList, KeepsEveryLineThroughAnySequenceOfChanges) {
  // A fixed seed makes every run produce the same changes, so the step number printed by a failing
  // assert can be replayed.
  std::mt19937 random(20261216);
  // Each text takes a length from the table, from empty up to 200000 characters. Its ends are
  // marked with < and >, and the step number is appended, so every text differs and a cut or
  // shifted line shows. For example, step 3 with length 7 gives "<ddddd>3".
  auto text = [&](int step) {
    static const std::size_t lengths[] = {0, 1, 7, 40, 255, 256, 300, 70000, 200000};
    const std::size_t length = lengths[random() % std::size(lengths)];
    std::string t(length, static_cast<char>('a' + step % 26));
    if (!t.empty()) {
      t.front() = '<';
      t.back() = '>';
    }
    return t + std::to_string(step);
  };
  TStringList list;
  std::vector<std::string> model;
  for (int step = 0; step < 6000; ++step) {
    const int count = static_cast<int>(model.size());
    // what picks the change by percentage: 35 add, 12 rewrite the last line, 8 grow it, 5 grow a
    // random line, 5 rewrite one, 10 insert, 10 delete the last, 13 delete a random one, 1 copy
    // the list away and back, and 1 clear. An empty list always adds, because every other branch
    // needs a line.
    const unsigned what = random() % 100;
    const std::string t = text(step);
    if (what < 35 || count == 0) {
      list.Add(t);
      model.push_back(t);
    } else if (what < 47) {
      list.Put(count - 1, t);  // the last line, rewritten
      model.back() = t;
    } else if (what < 55) {
      list.Extend(count - 1, t);  // the last line, grown
      model.back() += t;
    } else if (what < 60) {
      const int i = static_cast<int>(random() % static_cast<unsigned>(count));
      list.Extend(i, t);
      model[static_cast<std::size_t>(i)] += t;
    } else if (what < 65) {
      const int i = static_cast<int>(random() % static_cast<unsigned>(count));
      list.Put(i, t);
      model[static_cast<std::size_t>(i)] = t;
    } else if (what < 75) {
      // count + 1 lets the insert land after the last line as well as before any line.
      const int i = static_cast<int>(random() % static_cast<unsigned>(count + 1));
      list.Insert(i, t);
      model.insert(model.begin() + i, t);
    } else if (what < 85) {
      list.Delete(count - 1);
      model.pop_back();
    } else if (what < 98) {
      const int i = static_cast<int>(random() % static_cast<unsigned>(count));
      list.Delete(i);
      model.erase(model.begin() + i);
    } else if (what < 99) {
      // The copy must hold lines of its own to survive Clear of its source, and assigning it back
      // must restore them, so the model stays as it was.
      TStringList copy(list);
      list.Clear();
      list = copy;
    } else {
      list.Clear();
      model.clear();
    }
    // The count is checked at every step. The full lines are compared only every 50 steps or while
    // fewer than 5 remain, which keeps the test quick with lines of up to 200000 characters.
    ASSERT_EQ(list.Count(), static_cast<int>(model.size())) << "step " << step;
    if (step % 50 == 0 || model.size() < 5) {
      ASSERT_EQ(list.Lines(), model) << "step " << step;
    }
  }
  EXPECT_EQ(list.Lines(), model);
}

// The heap a list holds stays within three times the text its lines show, a little for
// each line and a fixed amount, whatever the order of its changes.
struct MemoryCase {
  const char* name;
  // Builds the list's lines. The test measures the heap once this returns, while the list still
  // exists.
  std::function<void(TStringList&)> changes;
};
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class StringListMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(StringListMemory, StaysWithinThreeTimesTheTextShown) {
  if (!HeapIsMeasured()) GTEST_SKIP() << "the heap is not measured in this build";
  const std::size_t before = HeapInUse();
  {
    TStringList list;
    GetParam().changes(list);
    std::size_t shown = 0;
    for (int i = 0; i < list.Count(); ++i) shown += list.Get(i).size();
    // held counts only what was taken since before, so it covers the list and its lines. For
    // LastLineGrowsReadByRead, 524300 characters are shown in 2 lines, so the bound is 3 × 524300
    // + 64 + 1048576 = 2621540 bytes.
    const std::size_t held = HeapInUse() - before;
    EXPECT_LE(held, 3 * shown + 32 * static_cast<std::size_t>(list.Count()) + (1u << 20))
        << "shown " << shown << " in " << list.Count() << " lines";
  }
}

// One read adds kRead characters per change, and 512 such reads make a line of kLongLine.
constexpr std::size_t kRead = 1024;
constexpr std::size_t kLongLine = 512 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Changes, StringListMemory,
    ::testing::Values(
        MemoryCase{"LastLineGrowsReadByRead",
                   [](TStringList& list) {
                     list.Add("earlier line");
                     list.Add("");
                     std::string line;
                     // Each Put replaces the last line with a text 1024 characters longer, 512
                     // times. A list that kept the earlier texts would hold far more than three
                     // times what it shows.
                     while (line.size() < kLongLine) {
                       line.append(kRead, '.');
                       list.Put(list.Count() - 1, line);
                     }
                   }},
        MemoryCase{"LastLineExtendedReadByRead",
                   [](TStringList& list) {
                     list.Add("earlier line");
                     list.Add("");
                     const std::string read(kRead, '+');
                     for (std::size_t n = 0; n < kLongLine; n += kRead) list.Extend(list.Count() - 1, read);
                   }},
        MemoryCase{"FirstLineGrowsBeforeAnother",
                   [](TStringList& list) {
                     // Here the growing line has another line after it, so it is not the last
                     // line.
                     list.Add("");
                     list.Add("after");
                     std::string line;
                     while (line.size() < kLongLine) {
                       line.append(kRead, '.');
                       list.Put(0, line);
                     }
                   }},
        MemoryCase{"LongLineGrowsThenShrinks",
                   [](TStringList& list) {
                     // Four lines are grown to 256 KiB and each is then cut to "done". Little text
                     // is shown at the end, so heap still kept for the long texts would break the
                     // bound.
                     for (int round = 0; round < 4; ++round) {
                       list.Add("");
                       std::string line;
                       while (line.size() < kLongLine / 2) {
                         line.append(kRead, '#');
                         list.Put(list.Count() - 1, line);
                       }
                       list.Put(list.Count() - 1, "done");
                     }
                   }},
        MemoryCase{"LinesComeAtTheTopAndGoAtTheBottom",
                   [](TStringList& list) {
                     // 5000 inserts at the top, with the list held at 100 lines. The shown text
                     // stays near 100 KiB, so the bound stays near 1.3 MiB.
                     const std::string line(kRead, 'q');
                     for (int n = 0; n < 5000; ++n) {
                       list.Insert(0, line);
                       if (list.Count() > 100) list.Delete(list.Count() - 1);
                     }
                   }},
        MemoryCase{"ManyLinesThenMostDeleted",
                   [](TStringList& list) {
                     const std::string line(100, 'm');
                     // 50000 lines of 100 characters are added. Every line whose index is not a
                     // multiple of 100 is then deleted, going backward so the indices still to
                     // visit do not shift, which leaves 500 lines.
                     for (int n = 0; n < 50000; ++n) list.Add(line);
                     for (int i = list.Count() - 1; i >= 0; --i)
                       if (i % 100 != 0) list.Delete(i);
                   }}),
    [](const ::testing::TestParamInfo<MemoryCase>& p) { return std::string(p.param.name); });

TEST(StringList, AddedToItselfDoublesOnce) {
  TStringList list{"a", "", "c"};
  // Adding the list to itself must take the lines as they were before the call, so it doubles once
  // instead of growing while it reads.
  list.AddStrings(list);
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"a", "", "c", "a", "", "c"}));
}

TEST(StringList, CopiesAndMovesAreListsOfTheirOwn) {
  // The 100000-character line checks that copies own their long text too.
  TStringList list{"one", "", std::string(100000, 'x')};
  TStringList copy(list);
  TStringList assigned;
  assigned = list;
  list.Put(0, "changed");
  list.Put(2, "short");
  EXPECT_EQ(copy.Lines(), (std::vector<std::string>{"one", "", std::string(100000, 'x')}));
  EXPECT_EQ(assigned.Lines(), copy.Lines());
  TStringList moved(std::move(copy));
  copy = assigned;  // a list moved from can be given lines again
  moved.Add("four");
  EXPECT_EQ(moved.Lines(), (std::vector<std::string>{"one", "", std::string(100000, 'x'), "four"}));
  EXPECT_EQ(copy.Lines(), assigned.Lines());
  // Assigning a list to itself must leave its lines unchanged.
  list = list;
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"changed", "", "short"}));
}

// SetText splits at CRLF, LF or a lone CR. A final line end adds no empty line, an empty text
// gives no lines, and a lone CRLF gives one empty line.
TEST(StringList, TextWithTheThreeLineEnds) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"", {}},
      {"\r\n", {""}},
  };
  for (const auto& [text, lines] : cases) {
    TStringList list;
    list.SetText(text);
    EXPECT_EQ(list.Lines(), lines) << text;
  }
  TStringList list{"a", "b"};
  // Text writes CRLF after every line, the last one included.
  EXPECT_EQ(list.Text(), "a\r\nb\r\n");
}

// CommaText quotes a line that is empty or holds a blank, a comma or a quote, doubling the quote,
// and leaves other lines bare. A single empty line becomes "" so that it reads back as one line.
TEST(StringList, CommaText) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a", "b c", "d,e", "f\"g", ""}, "a,\"b c\",\"d,e\",\"f\"\"g\","},
      {{""}, "\"\""},
      {{"one"}, "one"},
  };
  for (const auto& [lines, text] : cases) {
    TStringList list;
    for (const auto& l : lines) list.Add(l);
    EXPECT_EQ(list.CommaText(), text);
    TStringList back;
    back.SetCommaText(text);
    EXPECT_EQ(back.Lines(), lines) << text;
  }
  TStringList split;
  // Unquoted text is also split at blanks, so "a b" gives two lines.
  split.SetCommaText("a b, c");
  EXPECT_EQ(split.Lines(), (std::vector<std::string>{"a", "b", "c"}));
}

// Files hold Windows-1252 bytes while lines hold UTF-8. Any line end that is read comes back as
// CRLF on save, the last line included.
TEST(StringList, FilesAreWindows1252) {
  TempPrefix prefix;
  prefix.writeHost("drive_c/in.txt", std::string("NoClient=\xe9t\xe9\r\nx\ny\rz"));
  TStringList list;
  list.LoadFromFile("C:\\IN.TXT");  // found without regard to letter case
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"NoClient=\xc3\xa9t\xc3\xa9", "x", "y", "z"}));
  list.SaveToFile("C:\\out.txt");
  EXPECT_EQ(winhost::ReadFile("C:\\out.txt"), "NoClient=\xe9t\xe9\r\nx\r\ny\r\nz\r\n");
  // A missing file raises EFOpenError, whose message names the path. Saving into a folder that
  // does not exist raises EFCreateError.
  try {
    list.LoadFromFile("C:\\missing.txt");
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("C:\\missing.txt"), std::string::npos);
  }
  EXPECT_THROW(list.SaveToFile("C:\\no\\such\\folder\\out.txt"), EFCreateError);
}

}  // namespace
