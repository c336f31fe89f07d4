// The preset collections the product ships: found in the installation's share folder
// (<prefix>/share/vlisorbel/presets, beside bin/ of the application) or, in a build tree,
// in presets/ next to the application, and put into the user's presets folder when one
// is missing there, so that the first start records them without a copy step.
//
// Several editors may start at once on a fresh home. The first-start work (seeding, then
// recording in the database) is done under VlFirstStartLock by one editor while the others
// wait; and each step is safe without the lock too: a file is copied whole or not at all
// (temporary file, fsync, link into place, never over a file that is there), and a
// collection whose seeding was cut short is completed at a later start.
#pragma once

#include <QString>
#include <QStringList>

// How long an editor waits for another editor's first-start work before going on.
inline constexpr int kFirstStartWaitMs = 20000;

// An exclusive lock on ".first-start.lock" in the presets folder (made with the folder
// when needed), held for the object's life. The kernel lets go of it when its editor ends,
// however it ends, so a lock is never left behind. Waits at most waitMs for another
// holder; without it (the wait ran out, or the folder cannot hold the file) held() is false
// and the work goes on unlocked.
class VlFirstStartLock {
public:
  explicit VlFirstStartLock(const QString& presetsFolder, int waitMs = kFirstStartWaitMs);
  ~VlFirstStartLock();
  VlFirstStartLock(const VlFirstStartLock&) = delete;
  VlFirstStartLock& operator=(const VlFirstStartLock&) = delete;
  bool held() const { return m_held; }

private:
  int m_fd = -1;
  bool m_held = false;
};

// Whether name is one of the shipped collections ("Cartoon Collection", "Crisp Collection",
// "Skin Collection", "Stylized Edges Collection").
bool vlIsBuiltInCollection(const QString& name);

// The folder holding the shipped collections (one sub-folder each), or empty when none
// can be found. VL_PRESETS_SOURCE names another folder.
QString vlShippedCollectionsFolder();

// Puts the shipped collections into presetsFolder (made when needed): a collection the
// folder lacks is copied, and one whose seeding was cut short gets its missing files. A
// collection seeded whole is noted in ".seeded-collections" in the folder and left alone
// from then on (the user's changes stand), as is a collection of the user's own (one
// holding a file that is no shipped file of that name). Returns the names of the
// collections that files were copied into.
QStringList vlSeedBuiltInCollections(const QString& presetsFolder);
