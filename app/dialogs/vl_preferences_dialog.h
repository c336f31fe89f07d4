// The preferences dialog: tool tips ("ENABLE_TOOLTIP", int, on unless 0 or another value
// is stored), the automatic update check ("ENABLE_AUTOUPD", int, off until 1 is stored)
// and the preset preview pop-ups ("SHOW_PRESET_PREVIEWS", bool, on when unset). OK
// stores all three; Cancel stores nothing.
#pragma once

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;

class VlPreferencesDialog : public QDialog {
  Q_OBJECT
public:
  VlPreferencesDialog();
  ~VlPreferencesDialog() override;

  QCheckBox* tooltipsCheck() const { return m_tooltipsCheck; }
  QCheckBox* autoUpdateCheck() const { return m_autoUpdateCheck; }
  QCheckBox* previewPopupsCheck() const { return m_previewPopupsCheck; }
  QDialogButtonBox* buttonBox() const { return m_buttonBox; }
  QGroupBox* miscGroup() const { return m_miscGroup; }

public slots:
  void okClicked();

protected:
  void changeEvent(QEvent* event) override;

private:
  void setupUi();
  void retranslateUi();

  QDialogButtonBox* m_buttonBox = nullptr;
  QGroupBox* m_miscGroup = nullptr;
  QCheckBox* m_tooltipsCheck = nullptr;
  QCheckBox* m_autoUpdateCheck = nullptr;
  QCheckBox* m_previewPopupsCheck = nullptr;
};
