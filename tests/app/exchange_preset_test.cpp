#include <gtest/gtest.h>

#include "exchange_preset.h"

namespace {

piParam apply(const QString& xml, piParam start = kDefaultParams) {
  ExchangeGroups groups;
  readExchangePreset(xml, groups);
  applyExchangeGroups(groups, start);
  return start;
}

TEST(ExchangePreset, VersionRules) {
  const QString body = QStringLiteral("><Parameters PARAM_GROUP=\"A\" CIT=\"3000\"/></VarnelSorbel3>");
  struct {
    const char* head;
    double strength;
  } cases[] = {
      {"<VarnelSorbel3 Version=\"0.9\"", 0},   // major 0: nothing is read
      {"<VarnelSorbel3", 0},                   // no version
      {"<VarnelSorbel3 Version=\"x1\"", 0},    // not a number
      {"<VarnelSorbel3 Version=\"3.1.2\"", 3}, // major 3, minor 0 ('.')
      {"<VarnelSorbel Version=\"1\"", 3},
      {"<varnelSorbel3 Version=\"3\"", 0},     // the name is case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(apply(QString::fromLatin1(c.head) + body).Strength, c.strength) << c.head;
}

TEST(ExchangePreset, GroupsAppliedInNameOrderAndValuesInThousandths) {
  const QString xml = QStringLiteral(
      "<?xml version=\"1.0\"?>\n"
      "<VarnelSorbel3 Version=\"3.1\">\n"
      "  <Preset>\n"
      "    <Parameters PARAM_GROUP=\"B\" CIT=\"2000\" CTH=\"abc\"/>\n"
      "    <Parameters PARAM_GROUP=\"A\" CIT=\"5000\" CRD=\"12000\" TBT=\"250\" OTHER_KEY=\"1\"/>\n"
      "  </Preset>\n"
      "</VarnelSorbel3>\n"
      "<Parameters PARAM_GROUP=\"C\" TRN=\"3500\"/>\n");
  ExchangeGroups groups;
  readExchangePreset(xml, groups);
  ASSERT_EQ(groups.size(), 2);  // the trailing element is outside the document's root
  EXPECT_EQ(groups["A"].value("OTHER KEY"), "1");  // '_' read as a blank
  piParam p = kDefaultParams;
  applyExchangeGroups(groups, p);
  EXPECT_EQ(p.Strength, 2.0);   // B comes after A
  EXPECT_EQ(p.Radius, 12.0);
  EXPECT_EQ(p.Threshold, 0.0);  // not a number
  EXPECT_EQ(p.Boost, 0.25);
  EXPECT_EQ(p.Sharpness, 1.0);  // untouched
  EXPECT_EQ(p.Texture_Size, 2.0);
}

// Texts that read as infinite or not-a-number values count as no number; huge ones are
// kept here and limited when the engine's arguments are made.
TEST(ExchangePreset, NonFiniteTextsGiveZero) {
  ExchangeGroups groups;
  readExchangePreset(QStringLiteral("<VarnelSorbel3 Version=\"3.1\"><Parameters PARAM_GROUP=\"A\" CIT=\"nan\" "
                                    "CRD=\"inf\" CTH=\"-infinity\" ESP=\"1e400\" ELA=\"2333333333330\"/></VarnelSorbel3>"),
                     groups);
  piParam p = kDefaultParams;
  applyExchangeGroups(groups, p);
  EXPECT_EQ(p.Strength, 0.0);
  EXPECT_EQ(p.Radius, 0.0);
  EXPECT_EQ(p.Threshold, 0.0);
  EXPECT_EQ(p.Sharpness, 0.0);
  EXPECT_EQ(p.Accent, 2333333333.33);
}

TEST(ExchangePreset, ParametersAfterTheProductElementAreRead) {
  // A second root is not well-formed XML; what was read before the error still counts.
  const QString xml = QStringLiteral(
      "<Doc><VarnelSorbel3 Version=\"3\"/><Parameters PARAM_GROUP=\"A\" ESP=\"2500\"/>"
      "<Other><Parameters PARAM_GROUP=\"B\" ELA=\"4000\"/></Other></Doc>");
  const piParam p = apply(xml);
  EXPECT_EQ(p.Sharpness, 2.5);
  EXPECT_EQ(p.Accent, 4.0);
}

TEST(ExchangePreset, SameGroupNameReplacesAndGroupsAccumulate) {
  ExchangeGroups groups;
  readExchangePreset(QStringLiteral("<VarnelSorbel3 Version=\"3\"><Parameters PARAM_GROUP=\"A\" CIT=\"1000\" "
                                    "TKT=\"500\"/></VarnelSorbel3>"),
                     groups);
  readExchangePreset(QStringLiteral("<VarnelSorbel3 Version=\"3\"><Parameters PARAM_GROUP=\"A\" CIT=\"4000\"/>"
                                    "</VarnelSorbel3>"),
                     groups);
  piParam p = kDefaultParams;
  applyExchangeGroups(groups, p);
  EXPECT_EQ(p.Strength, 4.0);
  EXPECT_EQ(p.Texture, 0.0);  // the replaced group's TKT is gone
  readExchangePreset(QStringLiteral("not xml at all"), groups);
  EXPECT_EQ(groups.size(), 1);
}

}  // namespace
