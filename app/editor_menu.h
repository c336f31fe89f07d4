// The pop-up menu of the MENU button: preferences, the update check, What's This, the help
// and web pages, About and the startup guide. Under the "ja_JP" locale it has no update,
// gallery or account entries.
#pragma once

#include <QMenu>

class QAction;

class EditorMenu : public QMenu {
  Q_OBJECT
public:
  EditorMenu(QWidget* parent, bool japanese);

signals:
  void preferencesChosen();
  void checkUpdateChosen();
  void userGuideChosen();
  void supportChosen();
  void productInfoChosen();
  void aboutChosen();
  void startupGuideChosen();
  void galleryChosen();
  void accountChosen();
  void tutorialsChosen();

private:
  // Null when the locale leaves the entry out.
  QAction* m_preferencesAct = nullptr;
  QAction* m_checkUpdateAct = nullptr;
  QAction* m_userGuideAct = nullptr;
  QAction* m_supportAct = nullptr;
  QAction* m_productInfoAct = nullptr;
  QAction* m_aboutAct = nullptr;
  QAction* m_startupGuideAct = nullptr;
  QAction* m_galleryAct = nullptr;
  QAction* m_accountAct = nullptr;
  QAction* m_tutorialsAct = nullptr;
};
