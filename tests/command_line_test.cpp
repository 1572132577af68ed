// Outside text as the programs' messages show it.
#include "programs/common/command_line.h"

#include <gtest/gtest.h>

namespace morvik {
namespace {

TEST(CommandLine, MessagesShowControlBytesEscapedAndLongTextCut) {
  // The third input needs its explicit length because it contains a zero byte. Literals are split
  // before "2J" since a hex escape would take the 2 as one more digit.
  const struct {
    std::string outside, shown;
  } kCases[] = {
      {"plain text: 21:30", "plain text: 21:30"},
      {"\x1b[2J", "\\x1b[2J"},
      {std::string("a\0b\n\t\x7f", 6), "a\\x00b\\x0a\\x09\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"r\xc3\xa4ksm\xc3\xb6rg\xc3\xa5s \xe2\x82\xac \xf0\x9f\x98\x80",
       "r\xc3\xa4ksm\xc3\xb6rg\xc3\xa5s \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},  // CSI as a C1 control
      {"\x9b"
       "2J \xff \xc3",
       "\\x9b2J \\xff \\xc3"},                                  // not UTF-8
      {"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"},  // overlong, surrogate
      {std::string(100, 'a'), std::string(100, 'a')},
      {std::string(101, 'a'), std::string(100, 'a') + "... (101 bytes in all)"},
      {std::string(100000, '\x1b'),
       [] {
         std::string shown;
         // The limit of 100 counts bytes of the input, not of the output: 100 escape bytes are
         // shown as 400 characters. A text of exactly 100 bytes is left whole, and 101 is the
         // first length to be cut.
         for (int i = 0; i < 100; ++i) shown += "\\x1b";
         return shown + "... (100000 bytes in all)";
       }()},
  };
  for (const auto& [outside, shown] : kCases) EXPECT_EQ(EscapeForMessage(outside), shown);
}

}  // namespace
}  // namespace morvik
