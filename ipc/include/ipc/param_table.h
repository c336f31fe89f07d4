// The nine effect parameters: their record, and one row each of every fact the editor,
// the preset files, the exchange presets, the plug-in's scripting, the host and the
// engine's arguments need about them, written here and only here. No Qt: the plug-in
// and the host read it too.
#pragma once

// The nine effect parameters, in this order everywhere (records, presets, scripting).
struct piParam {
  double Strength;      // smoothing strength (number of passes)
  double Radius;        // smoothing radius
  double Threshold;     // smoothing threshold
  double Sharpness;     // edge sharpness
  double Edge_Radius;   // edge radius
  double Accent;        // edge accent
  double Texture;       // texture amount
  double Boost;         // texture boost
  double Texture_Size;  // texture size
};
static_assert(sizeof(piParam) == 72, "piParam is nine doubles");

struct ParamSpec {
  double piParam::*field;  // the record's field
  const char* key;         // editor's map, exchange-preset attribute, key of the older preset files
  const char* scriptKey;   // the host's scripting key (four characters)
  const char* name;        // what a person calls it (the host's messages and --help)
  const char* attribute;   // attribute of the current preset files ("Parameters" element)
  bool whole;              // a whole number: integer in scripting and preset files, shown without decimals
  double min, max;         // the range in which the parameter is honoured
  double sliderMin, sliderMax;  // the editor's slider
  double defaultValue;
  const char* format;      // the slider's printf-like format ("%5.0f" whole, "%5.2f" two decimals)
};

constexpr int kParamCount = 9;

// The honoured ranges are the sliders' ranges, except that the radius reaches from 0 to
// 200 (the application raises values below 0.8 to 0.8) and the edge radius starts at 0
// (below 0.6 edges are off).
constexpr ParamSpec kParams[kParamCount] = {
    {&piParam::Strength, "CIT", "CIT_", "strength", "Strength", true, 0, 8, 0, 8, 0, "%5.0f"},
    {&piParam::Radius, "CRD", "CRD_", "radius", "Radius", true, 0, 200, 4, 25, 8, "%5.0f"},
    {&piParam::Threshold, "CTH", "CTH_", "threshold", "Threshold", false, 0, 1.5, 0, 1.5, 0.5, "%5.2f"},
    {&piParam::Sharpness, "ESP", "ESP_", "edge sharpness", "Sharpness", false, 0, 3, 0, 3, 1, "%5.2f"},
    {&piParam::Edge_Radius, "ERD", "ERD_", "edge radius", "Edge_Radius", false, 0, 4, 0.7, 4, 1.5, "%5.2f"},
    {&piParam::Accent, "ELA", "ELA_", "edge accent", "Accent", true, 0, 5, 0, 5, 0, "%5.0f"},
    {&piParam::Texture, "TKT", "TKT_", "texture", "Texture", false, 0, 1, 0, 1, 0, "%5.2f"},
    {&piParam::Boost, "TBT", "TBT_", "texture boost", "Boost", false, 0.25, 4, 0.25, 4, 1, "%5.2f"},
    {&piParam::Texture_Size, "TRN", "TRN_", "texture size", "Texture_Size", false, 0.8, 6, 0.8, 6, 2, "%5.2f"},
};

// A field by its row.
inline double& paramField(piParam& p, int index) { return p.*kParams[index].field; }
inline double paramField(const piParam& p, int index) { return p.*kParams[index].field; }

// The row of a field (-1 for none).
constexpr int paramIndex(double piParam::*field) {
  for (int i = 0; i < kParamCount; ++i)
    if (kParams[i].field == field) return i;
  return -1;
}

// Built-in defaults, the record the table's defaults give.
constexpr piParam defaultParams() {
  piParam p{};
  for (const ParamSpec& s : kParams) p.*s.field = s.defaultValue;
  return p;
}
constexpr piParam kDefaultParams = defaultParams();

namespace param_table_checks {
// Row i holds the record's i-th field (aggregate initialisation fills them in order).
constexpr bool rowsFollowTheRecord() {
  constexpr piParam numbered = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < kParamCount; ++i)
    if (numbered.*kParams[i].field != i) return false;
  return sizeof(piParam) == kParamCount * sizeof(double);
}
// The slider shows a whole number exactly when the format has no decimals.
constexpr bool formatsMatchWholeness() {
  for (const ParamSpec& s : kParams)
    if ((s.format[3] == '0') != s.whole) return false;
  return true;
}
}  // namespace param_table_checks
static_assert(param_table_checks::rowsFollowTheRecord(), "one row per piParam field, in field order");
static_assert(param_table_checks::formatsMatchWholeness(), "a whole-number parameter has a format without decimals");
