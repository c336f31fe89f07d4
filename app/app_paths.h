// The application's folders under the user's XDG data folder ($XDG_DATA_HOME, by
// default ~/.local/share; tests point it elsewhere): presets and the data folder of the
// local effects database.
#pragma once

#include <QString>

// ".../Varnel Labs/Sorbel 3/Presets" (no trailing separator).
QString vlPresetsFolder();
// ".../Varnel Labs/Sorbel 3/Data/" (with its trailing separator).
QString vlDataFolder();
// The user's guide that ships with the application, as a path: the installed one in the
// product's data folder (below), else the one beside the program (Docs/ in the build
// tree, ../share/vlisorbel/Docs installed); empty when there is none.
QString vlUserGuideFile();
// The installed user guide: ".../Varnel Labs/Sorbel 3/Docs/UsersGuide.pdf".
QString vlUserGuidePath();
// Extra Qt plug-ins shipped with the product: ".../Varnel Labs/Common/Qt6/plugins".
QString vlQtPluginsFolder();
