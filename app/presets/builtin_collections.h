// The preset collections the product ships: found in the installation's share folder
// (<prefix>/share/vlisorbel/presets, beside bin/ of the application) or, in a build tree,
// in presets/ next to the application, and put into the user's presets folder when one
// is missing there, so that the first start records them without a copy step.
#pragma once

#include <QString>
#include <QStringList>

// The folder holding the shipped collections (one sub-folder each), or empty when none
// can be found. VL_PRESETS_SOURCE names another folder.
QString vlShippedCollectionsFolder();

// Copies every shipped collection that presetsFolder lacks into it (the folder is made
// when needed); returns the names copied. Collections already there are left alone.
QStringList vlSeedBuiltInCollections(const QString& presetsFolder);
