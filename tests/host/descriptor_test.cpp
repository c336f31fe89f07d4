// Descriptors of the stand-in host: the plug-in's read and write procedures and the
// action file.
#include "host/host_descriptor.h"
#include "host/host_handles.h"

#include <gtest/gtest.h>

namespace {

PIKey key(const char* text) {
  PIKey k = 0;
  // ASSERT_TRUE needs a void function, so a bad text is recorded as a failure and the function
  // still returns.
  EXPECT_TRUE(keyFromText(text, &k)) << text;
  return k;
}

TEST(ActionFile, RoundTripsExactly) {
  // 0.1 and 1/3 have no exact binary form, so the text must carry enough digits to restore the
  // same double. The smallest int is written as a subtraction because 2147483648 does not fit an
  // int.
  const Descriptor d = {integerItem(key("CIT_"), 3), floatItem(key("CTH_"), 0.1), floatItem(key("TBT_"), 1.0 / 3),
                        integerItem(key("ELA_"), -2147483647 - 1)};
  Descriptor back;
  std::string error;
  ASSERT_TRUE(parseAction(formatAction(d), &back, &error)) << error;
  ASSERT_EQ(back.size(), d.size());
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(back[i].key, d[i].key);
    EXPECT_EQ(back[i].type, d[i].type);
    EXPECT_EQ(back[i].integer, d[i].integer);
    EXPECT_EQ(back[i].real, d[i].real);
  }
  EXPECT_EQ(formatAction({integerItem(key("CIT_"), 3)}), "CIT_ integer 3\n");
}

TEST(ActionFile, SkipsCommentsTakesTheLastOfARepeatedKeyAndNamesTheBadLine) {
  Descriptor d;
  std::string error;
  // The second CRD_ line replaces the 8 with 12 instead of adding an item, so two items remain,
  // and blanks around a line do not matter.
  ASSERT_TRUE(parseAction("# recorded\n\nCRD_ integer 8\n  CRD_ integer 12  \nTBT_ float 2.5\n", &d, &error));
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].integer, 12);
  EXPECT_EQ(d[1].real, 2.5);
  // The last two strings are given their lengths (19 and 15) so that the zero byte is kept;
  // without them the string would end at it and read as a valid line.
  for (const std::string& bad : {std::string("CIT_ integer 3.5"), std::string("CI integer 3"), std::string("CIT_ long 3"),
                                 std::string("CIT_ float nan"), std::string("CIT_ float"), std::string("CIT_ integer 3 4"),
                                 std::string("CIT_ integer 99999999999"), std::string("CIT_ integer 5\0junk", 19),
                                 std::string("CIT_ float 0.5\0", 15)}) {
    EXPECT_FALSE(parseAction(std::string("CRD_ integer 8\n") + bad + "\n", &d, &error)) << bad;
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
  }
  // Any blank before a '#' still makes a comment.
  ASSERT_TRUE(parseAction("\v#ABC integer 1\n\f # x\nCRD_ integer 9\n", &d, &error)) << error;
  // d is reused from the parses above, so a size of 1 also shows that none of their items linger.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].integer, 9);
  // A UTF-8 byte-order mark at the start (as some editors save) is not part of line 1;
  // anywhere else it is.
  ASSERT_TRUE(parseAction("\xEF\xBB\xBF" "CRD_ integer 7\n", &d, &error)) << error;
  EXPECT_EQ(d[0].integer, 7);
  // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
  // and the C of CRD_ is one.
  EXPECT_FALSE(parseAction("CRD_ integer 7\n\xEF\xBB\xBF" "CRD_ integer 7\n", &d, &error));
  EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
}

TEST(DescriptorProcs, IntegersAndFloatsAreReadEitherWay) {
  PIHandle h = descriptorToHandle({floatItem(key("CIT_"), 3.9), integerItem(key("ERD_"), 3),
                                   floatItem(key("CRD_"), 1e12)});
  const ReadDescriptorProcs* r = hostReadDescriptorProcs();
  PIReadDescriptor t = r->openReadDescriptor(h, nullptr);
  ASSERT_NE(t, nullptr);
  PIKey k;
  PIType type;
  int32_t flags, i = 0;
  double f = 0;
  // Each getKey moves on to the next item, and the get call after it reads that item's value.
  ASSERT_TRUE(r->getKey(t, &k, &type, &flags));
  EXPECT_EQ(k, key("CIT_"));
  EXPECT_EQ(r->getInteger(t, &i), 0);
  // 3.9 is cut to 3, not rounded to 4.
  EXPECT_EQ(i, 3);
  ASSERT_TRUE(r->getKey(t, &k, &type, &flags));
  EXPECT_EQ(r->getFloat(t, &f), 0);
  EXPECT_EQ(f, 3.0);
  ASSERT_TRUE(r->getKey(t, &k, &type, &flags));
  // 1e12 is far above 2147483647, so the read reports an error instead of a cut-off value.
  EXPECT_EQ(r->getInteger(t, &i), piDescErrWrongType);  // does not fit an integer
  EXPECT_FALSE(r->getKey(t, &k, &type, &flags));
  // The failed read is remembered: closing returns its error even though another getKey came in
  // between.
  EXPECT_EQ(r->closeReadDescriptor(t), piDescErrWrongType);
  hostDisposeHandle(h);
  EXPECT_EQ(r->openReadDescriptor(nullptr, nullptr), nullptr);
}

TEST(DescriptorProcs, WrittenDescriptorComesBackAsAHandle) {
  const WriteDescriptorProcs* w = hostWriteDescriptorProcs();
  PIWriteDescriptor t = w->openWriteDescriptor();
  // putFloat takes the address of its value, unlike putInteger, so the number needs a variable.
  const double v = 0.75;
  EXPECT_EQ(w->putInteger(t, key("CIT_"), 3), 0);
  EXPECT_EQ(w->putFloat(t, key("CTH_"), &v), 0);
  PIHandle h = nullptr;
  // Closing hands the finished handle to the caller, who has to dispose of it.
  EXPECT_EQ(w->closeWriteDescriptor(t, &h), 0);
  const Descriptor d = descriptorFromHandle(h);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].integer, 3);
  EXPECT_EQ(d[1].real, 0.75);
  hostDisposeHandle(h);

  PIHandle odd = hostNewHandle(10);  // not a whole number of items
  EXPECT_TRUE(descriptorFromHandle(odd).empty());
  hostDisposeHandle(odd);
}

}  // namespace
