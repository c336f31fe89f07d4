// The preset record: PUID rule and values, a fresh record, parameter blobs, dialog texts.
#include <QLocale>
#include <QSettings>

#include <cstring>

#include "app_test_env.h"
#include "preset_item.h"

namespace {

// Pins down what a preset record computes and stores: the text hash, the PUID built from it, the
// state of a new record, parameter blobs, and the texts taken from the dialog. The hash values are
// checked first with fixed numbers, so the PUID test can then use presetStringHash itself to form
// its expectations. Most tests build their own PresetItem. The dialog test also goes through
// QSettings, which outlives the item, so it removes its key at the end.
TEST(PresetItem, StringHashFollowsTheFourBitFoldingRule) {
  const struct {
    const char* text;
    // Each step multiplies by 16 and adds the character code: "ab" gives 97 * 16 + 98 = 1650.
    uint32_t hash;
  } cases[] = {{"", 0}, {"a", 97}, {"ab", 1650}, {"VarnelSorbel", 171417916}, {"12:34:56VarnelSorbelen_US", 67767555}};
  for (const auto& c : cases) EXPECT_EQ(presetStringHash(QString::fromLatin1(c.text)), c.hash) << c.text;
  // Long texts fold: the result never leaves 28 bits.
  EXPECT_LT(presetStringHash(QString(500, QChar(0xffff))), 0x10000000u);
}

TEST(PresetItem, FreshRecordHasNoIdZeroParametersAndTheSystemLocale) {
  apptest::app();
  PresetItem item;
  EXPECT_EQ(item.puid, -1);
  // Walks the parameters as nine doubles in a row from Strength on, so piParam must stay a plain
  // run of doubles.
  for (int i = 0; i < 9; ++i) EXPECT_EQ((&item.params.Strength)[i], 0.0);
  EXPECT_EQ(item.workflow, "VarnelSorbel");
  EXPECT_EQ(item.locale, QLocale::system().name());
  EXPECT_EQ(item.type(), 0);
  EXPECT_FALSE(item.modifiable);
  EXPECT_EQ(item.myRating, 0);
  EXPECT_EQ(item.listWidget(), nullptr);
}

TEST(PresetItem, PuidHashesTextsTimeWorkflowCollectionAndLocale) {
  apptest::app();
  PresetItem a;
  a.name = "Soft";
  a.author = "Ann";
  a.description = "d";
  a.creationDate = "2026-12-17";
  a.collection = "Portraits";
  const QTime t(12, 34, 56);
  const int id = a.getPUID(t);
  EXPECT_EQ(a.puid, id);
  // The texts are joined without separators, in this order: name, author, description, creation
  // date, time, workflow, collection, locale. Changing the order changes the id.
  EXPECT_EQ(uint32_t(id), presetStringHash("SoftAnnd2026-12-1712:34:56VarnelSorbelPortraits" + QLocale::system().name()));

  PresetItem b;
  b.name = a.name;
  b.author = a.author;
  b.description = a.description;
  b.creationDate = a.creationDate;
  b.collection = a.collection;
  EXPECT_EQ(b.getPUID(t), id);                 // same texts, same second
  EXPECT_NE(b.getPUID(t.addSecs(1)), id);      // a second later
  PresetItem empty;
  EXPECT_EQ(uint32_t(empty.getPUID(t)), presetStringHash("12:34:56VarnelSorbel" + QLocale::system().name()));
  // A hash below 2^28 fits a positive int, so a computed id cannot collide with the -1 of a fresh
  // record.
  EXPECT_GE(empty.getPUID(), 0);
}

TEST(PresetItem, ParameterBlobsOfAnyLengthFillWhatTheyHold) {
  apptest::app();
  const piParam p{1, 2, 3, 4, 5, 6, 7, 8, 9};
  PresetItem item;
  item.setParams(QByteArray(reinterpret_cast<const char*>(&p), sizeof p));
  EXPECT_EQ(std::memcmp(&item.params, &p, sizeof p), 0);
  // A short blob: the doubles it holds, the rest 0 (no read past its end).
  item.setParams(QByteArray(reinterpret_cast<const char*>(&p), 16));
  EXPECT_EQ(item.params.Strength, 1.0);
  EXPECT_EQ(item.params.Radius, 2.0);
  // The full blob set before left 3 here, so a 0 shows that setParams clears what a 16-byte blob
  // (two doubles) does not cover.
  EXPECT_EQ(item.params.Threshold, 0.0);
  EXPECT_EQ(item.params.Texture_Size, 0.0);
  item.setParams(QByteArray());
  EXPECT_EQ(item.params.Strength, 0.0);
  item.setParams(&p);
  EXPECT_EQ(item.params.Texture_Size, 9.0);
}

TEST(PresetItem, DialogTextsCollapseTheAuthorsBlanksAndKeepTheWebAddressWithoutAnId) {
  apptest::app();
  PresetItem item;
  item.webUrl = "https://example.org/kept/";
  // The list is read by position: author, member id, description, good for, also good for.
  item.setDataFromDlg({"  Ann    van   Dam  ", "", "desc", "portraits", "skin"});
  EXPECT_EQ(item.author, "Ann van Dam");
  EXPECT_EQ(item.webUrl, "https://example.org/kept/");
  EXPECT_EQ(item.description, "desc");
  EXPECT_EQ(item.goodFor, "portraits");
  EXPECT_EQ(item.alsoGoodFor, "skin");

  QSettings().setValue("MEMBER_PAGE_BASE", "https://members.example.com/p");
  item.setDataFromDlg({"Ann", "ann42", "", "", ""});
  EXPECT_EQ(item.webUrl, "https://members.example.com/p/ann42/");
  // A base that is a file address is not used; the built-in member page takes its place.
  QSettings().setValue("MEMBER_PAGE_BASE", "file:///etc/");
  item.setDataFromDlg({"Ann", "ann42", "", "", ""});
  EXPECT_EQ(item.webUrl, "https://www.varnellabs.com/members/ann42/");
  QSettings().remove("MEMBER_PAGE_BASE");
}

}  // namespace
