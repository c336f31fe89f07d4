/*
 * Lets the user switch three stored options with check boxes. The constructor builds the controls
 * and fills them from the settings; OK writes all three back and accepts, while Cancel rejects and
 * leaves the settings as they were. Ticking a box alone changes nothing stored.
 */
#include "dialogs/vl_preferences_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QSettings>
#include <QVBoxLayout>

VlPreferencesDialog::VlPreferencesDialog() : QDialog(nullptr) {
  // Has to come first, as it creates the boxes filled in below.
  setupUi();
  QSettings settings;
  // Only a stored 1 ticks the box; 0 or 2 leaves it clear. With nothing stored, tooltips count as
  // on.
  m_tooltipsCheck->setChecked(settings.value(QStringLiteral("ENABLE_TOOLTIP"), 1).toInt() == 1);
  // What is in effect: automatic checks are off until 1 is stored.
  m_autoUpdateCheck->setChecked(settings.value(QStringLiteral("ENABLE_AUTOUPD"), 0).toInt() == 1);
  m_previewPopupsCheck->setChecked(settings.value(QStringLiteral("SHOW_PRESET_PREVIEWS"), true).toBool());
}

VlPreferencesDialog::~VlPreferencesDialog() = default;

void VlPreferencesDialog::setupUi() {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("VlPreferencesDialog"));
  // CustomizeWindowHint drops the default title bar buttons and the title hint brings back only
  // the title, so the dialog is left through OK, Cancel or the keyboard.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setModal(true);
  m_miscGroup = new QGroupBox(this);
  m_tooltipsCheck = new QCheckBox(tr("Enable Tooltips"), m_miscGroup);
  m_autoUpdateCheck = new QCheckBox(tr("Enable Auto-Update"), m_miscGroup);
  m_previewPopupsCheck = new QCheckBox(tr("Enable Preview Pop-ups"), m_miscGroup);
  auto* checks = new QVBoxLayout(m_miscGroup);
  checks->addWidget(m_tooltipsCheck);
  checks->addWidget(m_autoUpdateCheck);
  checks->addWidget(m_previewPopupsCheck);
  m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_miscGroup);
  layout->addWidget(m_buttonBox);
  retranslateUi();
  // OK goes through okClicked() and not straight to accept(), or the ticks would be lost.
  connect(m_buttonBox, &QDialogButtonBox::accepted, this, &VlPreferencesDialog::okClicked);
  connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void VlPreferencesDialog::retranslateUi() {
  setWindowTitle(QCoreApplication::translate("VlPreferencesDialog", "Preferences"));
  m_miscGroup->setTitle(QCoreApplication::translate("VlPreferencesDialog", "Misc."));
}

void VlPreferencesDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Qt sends this event when a translator is installed or removed, so an open dialog renews its
  // titles.
  if (event->type() == QEvent::LanguageChange) retranslateUi();
}

void VlPreferencesDialog::okClicked() {
  QSettings settings;
  // Two options are stored as 1 or 0 and the third as a boolean, matching how the constructor
  // reads them. accept() comes last, so the new values are set before the dialog reports its
  // result.
  settings.setValue(QStringLiteral("ENABLE_TOOLTIP"), m_tooltipsCheck->isChecked() ? 1 : 0);
  settings.setValue(QStringLiteral("ENABLE_AUTOUPD"), m_autoUpdateCheck->isChecked() ? 1 : 0);
  settings.setValue(QStringLiteral("SHOW_PRESET_PREVIEWS"), m_previewPopupsCheck->isChecked());
  accept();
}
