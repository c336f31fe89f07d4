/*
 * Builds the menu once, in its constructor, and turns each entry's trigger into one of the menu's
 * own signals. The owner connects to those signals and needs no access to the actions. Entries are
 * first created, then added in display order, and a null pointer marks one the locale leaves out.
 */
#include "editor_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QWhatsThis>

EditorMenu::EditorMenu(QWidget* parent, bool japanese) : QMenu(parent) {
  // The entries' texts are the window's: they keep its translation context.
  auto action = [this](const char* text, void (EditorMenu::*chosen)()) {
    auto* a = new QAction(QCoreApplication::translate("MyMainWindow", text), this);
    // The signal takes no argument, so the checked flag of triggered() is dropped.
    connect(a, &QAction::triggered, this, chosen);
    return a;
  };
  m_preferencesAct = action(QT_TR_NOOP("Preferences..."), &EditorMenu::preferencesChosen);
  if (!japanese) {
    m_checkUpdateAct = action(QT_TR_NOOP("Check for Update..."), &EditorMenu::checkUpdateChosen);
    m_galleryAct = action(QT_TR_NOOP("Gallery ..."), &EditorMenu::galleryChosen);
    m_accountAct = action(QT_TR_NOOP("MyVarnel ..."), &EditorMenu::accountChosen);
  }
  m_userGuideAct = action(QT_TR_NOOP("Users Guide..."), &EditorMenu::userGuideChosen);
  m_supportAct = action(QT_TR_NOOP("Tech Support..."), &EditorMenu::supportChosen);
  m_productInfoAct = action(QT_TR_NOOP("Product Info..."), &EditorMenu::productInfoChosen);
  m_aboutAct = action(QT_TR_NOOP("About..."), &EditorMenu::aboutChosen);
  m_startupGuideAct = action(QT_TR_NOOP("Startup Guide..."), &EditorMenu::startupGuideChosen);
  m_tutorialsAct = action(QT_TR_NOOP("Tutorials ..."), &EditorMenu::tutorialsChosen);

  addAction(m_preferencesAct);
  // Adding is guarded because this action stays null when japanese is true.
  if (m_checkUpdateAct) addAction(m_checkUpdateAct);
  addSeparator();
  // Qt supplies this action and its behaviour, so it has no signal here.
  addAction(QWhatsThis::createAction(this));
  addAction(m_userGuideAct);
  addAction(m_supportAct);
  addAction(m_productInfoAct);
  if (m_galleryAct) addAction(m_galleryAct);
  if (m_accountAct) addAction(m_accountAct);
  addAction(m_tutorialsAct);
  addAction(m_aboutAct);
  addAction(m_startupGuideAct);
}
