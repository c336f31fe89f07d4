// The local database's table layout, shared by the schema, the inserts and the tests.
#pragma once

#include <array>

namespace vldb {

// One column as SQL text. Both pointers must refer to storage that lives for the whole run, as the
// string literals below do. The table's length is spelled out as 41: an extra entry fails to
// compile, but a missing one leaves a last Column with null pointers, so change the number
// together with the list. The columns hueColor1 to lumColor2 have no field of the same name in
// VLDBModuleEffect.
struct Column {
  const char* name;
  const char* type;
};

// effects_cache_t, in table order.
inline constexpr std::array<Column, 41> kEffectColumns = {{
    {"effectID", "INTEGER PRIMARY KEY"}, {"creatorName", "VARCHAR(60)"},  {"creatorID", "INTEGER"},
    {"name", "VARCHAR(60)"},             {"description", "VARCHAR(255)"}, {"price", "FLOAT"},
    {"isDemo", "INTEGER"},               {"xml", "TEXT"},                 {"avgrating", "FLOAT"},
    {"numRatings", "INTEGER"},           {"numApplied", "INTEGER"},       {"forAppID", "INTEGER"},
    {"packID", "INTEGER"},               {"keywords", "VARCHAR(200)"},    {"category", "VARCHAR(20)"},
    {"genre", "VARCHAR(20)"},            {"beforeImg", "BLOB"},           {"afterImg", "BLOB"},
    {"beforeImgTiny", "BLOB"},           {"afterImgTiny", "BLOB"},        {"params", "BLOB"},
    {"fileName", "VARCHAR(200)"},        {"lumVariance", "FLOAT"},        {"colorVariance", "FLOAT"},
    {"hueColor1", "INTEGER"},            {"satColor1", "INTEGER"},        {"lumColor1", "INTEGER"},
    {"hueColor2", "INTEGER"},            {"satColor2", "INTEGER"},        {"lumColor2", "INTEGER"},
    {"dominantColorR1", "INTEGER"},      {"dominantColorG1", "INTEGER"},  {"dominantColorB1", "INTEGER"},
    {"dominantColorR2", "INTEGER"},      {"dominantColorG2", "INTEGER"},  {"dominantColorB2", "INTEGER"},
    {"forAppName", "VARCHAR(20)"},       {"locale", "VARCHAR(10)"},       {"colorModel", "TEXT"},
    {"colorPalette", "TEXT"},            {"colorWeights", "VARCHAR(999)"},
}};

// Inline constants, so every source file that includes this header shares one definition of each
// name.
inline constexpr const char* kLocalConnection = "varnelexchangelocal";
inline constexpr const char* kLocalFileName = "VarnelPresetsDB";

}  // namespace vldb
