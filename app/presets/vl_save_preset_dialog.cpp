/*
 * Builds and runs a modal form for a preset's details, and checks new collection names. The
 * constructor lays out the widgets, fills the list from the panel and preselects its current
 * collection; a caller editing an existing preset then overwrites the fields through
 * setItemsToEdit. Text typed by the user stays in the widgets until OK copies it into the members
 * that the getters return, whereas the collection is recorded as soon as it is chosen. A new
 * collection is only listed and flagged here, with no folder made, so the caller has to act on the
 * result after the dialog closes.
 */
#include "vl_save_preset_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QShowEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QTextEdit>
#include <QVBoxLayout>

#include "vl_presets.h"
#include "dialogs/text_input.h"

namespace {

const char* const kFieldStyle =
    "background-color: rgb(68,73,77);border-width: 1px;border-color: rgb(100,100,100);border-style: solid;";

// Blocks until the user presses OK, so a caller that asks again does so only after the text has
// been dismissed.
void message(const QString& text) {
  QMessageBox box;
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

// The leading stretch pushes label and field to the right, so fields of equal width line up in one
// column whatever the length of their labels. With top set, the label stays level with the first
// line of a tall field. The layout has no parent yet; the caller hands it over with addLayout.
QHBoxLayout* row(QLabel* label, QWidget* field, bool top) {
  auto* r = new QHBoxLayout();
  if (top) r->setAlignment(Qt::AlignTop);
  r->addStretch();
  r->addWidget(label, 0, top ? Qt::AlignTop : Qt::Alignment());
  r->addWidget(field);
  return r;
}

}  // namespace

// The tests run in the order characters, reserved name, duplicate, and the first that fails
// supplies the text. An empty name passes them, so the caller must refuse it beforehand.
QString collectionNameProblem(const QString& name, const QStringList& existing, bool apostropheToo) {
  static const QString illegal = QStringLiteral("/?<>\\:*|\"^");
  // Only the whole names "." and ".." are refused for their dots: "a.b" passes, while "a/b" fails
  // in the loop below.
  bool bad = name == QLatin1String(".") || name == QLatin1String("..");
  for (const QChar c : name)
    if (illegal.contains(c) || (apostropheToo && c == QLatin1Char('\''))) bad = true;
  if (bad) {
    QString text = QCoreApplication::translate(
        "VlPresets",
        "<p>The collection name contains illegal character for collection name. \nPlease enter another name "
        "without using the following characters: / ? < > \\ : * | \u201D ^ ");
    // The apostrophe is listed only when it is also refused, so the message matches the test.
    if (apostropheToo) text += QStringLiteral("' ");
    return text;
  }
  // The snapshots of a run are recorded under this name: a folder of that name would lose
  // its rows at the next start.
  if (name.trimmed().compare(QLatin1String(kSnapshotsCollection), Qt::CaseInsensitive) == 0)
    return QCoreApplication::translate("VlPresets",
                                       "<p>\u201CSnapshots\u201D is reserved for the snapshots of a run. "
                                       "Please use another name.");
  if (existing.contains(name))
    return QCoreApplication::translate("VlPresets",
                                       "<p>The Collection name you entered already exists. Please use another name.");
  return QString();
}

VlSavePresetDialog::VlSavePresetDialog(VlPresets* panel) : QDialog(nullptr), m_panel(panel) {
  // The widgets must exist before the stored name can be put in the author field.
  setupUi();
  const QString name = QSettings().value(QStringLiteral("NAME")).toString();
  if (!name.isEmpty()) m_authorField->setText(name);
}

void VlSavePresetDialog::setupUi() {
  QFont font = QApplication::font();
  font.setPointSize(font.pointSize() + 1);
  setFont(font);
  setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(tr("Save Preset"));
  resize(410, 320);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setModal(true);

  m_nameLabel = new QLabel(this);
  m_nameField = new QLineEdit(this);
  m_nameField->setFont(font);
  // This limit ends the typing at 30 characters; the pattern below alone would take 1 + 30 = 31.
  // The pattern also demands a letter first, so "1abc" is stopped at its first key.
  m_nameField->setMaxLength(30);
  m_nameField->setFixedWidth(310);
  m_nameField->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[A-Za-z]{1}[A-Za-z0-9_ -]{0,30}")), m_nameField));
  m_nameField->setStyleSheet(QLatin1String(kFieldStyle));
  m_authorLabel = new QLabel(this);
  m_authorField = new QLineEdit(this);
  m_authorField->setFont(font);
  m_authorField->setMaxLength(30);
  m_authorField->setFixedWidth(310);
  m_authorField->setStyleSheet(QLatin1String(kFieldStyle));
  m_descriptionLabel = new QLabel(this);
  m_descriptionBox = new QTextEdit(this);
  m_descriptionBox->setFont(font);
  m_descriptionBox->setFixedSize(310, 40);
  auto* keywordsLabel = new QLabel(tr("Keywords:"), this);
  m_keywordsBox = new QTextEdit(this);
  m_keywordsBox->setFont(font);
  m_keywordsBox->setFixedSize(310, 30);

  m_collectionList = new QListWidget(this);
  m_collectionList->setSpacing(3);
  m_collectionList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_collectionList->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_collectionList->setMouseTracking(true);
  m_collectionList->setFixedWidth(310);
  m_collectionList->setMinimumHeight(206);
  m_collectionList->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_collectionList->setStyleSheet(QLatin1String(kFieldStyle));
  const QIcon folder(QStringLiteral(":/images/folder.png"));
  // Without a panel the list simply starts empty. Each item is inserted into the list, and owned
  // by it, through its parent argument.
  if (m_panel)
    for (const QString& name : m_panel->collections()) new QListWidgetItem(folder, name, m_collectionList);
  m_newCollectionButton = new QPushButton(QLatin1Char(' ') + tr("New Collection") + QLatin1Char(' '), this);
  m_newCollectionButton->setEnabled(true);
  auto* saveColumn = new QVBoxLayout();
  saveColumn->setContentsMargins(0, 0, 0, 0);
  saveColumn->setSpacing(2);
  saveColumn->addWidget(m_collectionList, 1, Qt::AlignLeft);
  saveColumn->addSpacing(15);
  saveColumn->addWidget(m_newCollectionButton, 0, Qt::AlignLeft);
  auto* saveRow = new QHBoxLayout();
  saveRow->addStretch();
  saveRow->addWidget(new QLabel(tr("Save In:"), this), 0, Qt::AlignTop);
  saveRow->addLayout(saveColumn);

  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  for (QAbstractButton* b : m_buttons->buttons()) b->setMinimumSize(60, 22);

  auto* main = new QVBoxLayout(this);
  main->setAlignment(Qt::AlignRight);
  main->addLayout(row(m_nameLabel, m_nameField, false));
  main->addLayout(row(m_authorLabel, m_authorField, false));
  main->addLayout(row(m_descriptionLabel, m_descriptionBox, true));
  main->addLayout(row(keywordsLabel, m_keywordsBox, true));
  main->addLayout(saveRow);
  main->addStretch();
  main->addWidget(m_buttons);

  // Four labels were created without text and get it here, so this call must come after they are
  // made.
  retranslateUi();
  connect(m_buttons, &QDialogButtonBox::accepted, this, &VlSavePresetDialog::okClicked);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &VlSavePresetDialog::cancelClicked);
  connect(m_newCollectionButton, &QPushButton::clicked, this, &VlSavePresetDialog::saveInNewCollection);
  connect(m_collectionList, &QListWidget::itemClicked, this, &VlSavePresetDialog::collectionItemClicked);

  if (m_panel) {
    const auto found = m_collectionList->findItems(m_panel->currentCollection(), Qt::MatchExactly);
    if (!found.isEmpty() && !m_panel->currentCollection().isEmpty()) {
      m_collectionList->setCurrentItem(found[0]);
      // Set by hand because setCurrentItem does not emit itemClicked, which is the signal that
      // otherwise records the choice. If no listed name matches, the collection stays empty.
      m_collection = found[0]->text();
    }
  }
}

void VlSavePresetDialog::retranslateUi() {
  setWindowTitle(QCoreApplication::translate("VlSavePresetDialog", "Save Preset"));
  m_nameLabel->setText(QCoreApplication::translate("VlSavePresetDialog", "Preset Name:"));
  m_authorLabel->setText(QCoreApplication::translate("VlSavePresetDialog", "Created By:"));
  m_descriptionLabel->setText(QCoreApplication::translate("VlSavePresetDialog", "Description:"));
}

void VlSavePresetDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retranslateUi();
}

// Name and collection are locked, leaving author, description and keywords open to change. The
// collection passed in replaces the one preselected from the panel.
void VlSavePresetDialog::setItemsToEdit(const QString& name, const QString& author, const QString& description,
                                        const QString& keywords, const QString& collection) {
  m_nameField->setText(name);
  m_nameField->setEnabled(false);
  m_authorField->setText(author);
  m_descriptionBox->setPlainText(description);
  m_keywordsBox->setPlainText(keywords);
  m_collection = collection;
  setWindowTitle(tr("Edit Preset"));
  m_collectionList->setEnabled(false);
  m_newCollectionButton->setEnabled(false);
}

// The fields are copied before accept(), so whoever reacts to the dialog's end finds the getters
// filled. Until then they return empty strings, except for the collection.
void VlSavePresetDialog::okClicked() {
  m_presetName = m_nameField->text();
  m_author = m_authorField->text();
  m_description = m_descriptionBox->toPlainText();
  m_keywords = m_keywordsBox->toPlainText();
  accept();
}

void VlSavePresetDialog::cancelClicked() {
  // Set before reject(), so a handler of the rejected signal already sees it.
  m_cancelled = true;
  reject();
}

void VlSavePresetDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Also when the dialog opens again after a refused name: the next keys go to the name.
  m_nameField->setFocus(Qt::OtherFocusReason);
}

void VlSavePresetDialog::collectionItemClicked(QListWidgetItem* item_p) {
  if (item_p) m_collection = item_p->text();
}

// Asks until a name passes; cancelling or an empty entry leaves the earlier choice untouched.
void VlSavePresetDialog::saveInNewCollection() {
  for (;;) {
    bool ok = false;
    const QString name = askText(this, tr("Create a New Collection"), tr("Collection Name:"), tr("Untitled"), &ok);
    if (!ok || name.isEmpty()) return;
    // Read from the list rather than the panel, so a name added earlier in this same dialog also
    // counts as taken.
    QStringList listed;
    for (int i = 0; i < m_collectionList->count(); ++i) listed << m_collectionList->item(i)->text();
    const QString problem = collectionNameProblem(name, listed, true);
    if (!problem.isEmpty()) {
      message(problem);
      continue;
    }
    auto* item = new QListWidgetItem(QIcon(QStringLiteral(":/images/folder.png")), name, m_collectionList);
    m_collectionList->setCurrentItem(item);
    // Selecting the item in code emits no click, so the choice is recorded directly, along with
    // the flag that tells the caller the collection is new.
    m_collection = name;
    m_newCollection = true;
    return;
  }
}
