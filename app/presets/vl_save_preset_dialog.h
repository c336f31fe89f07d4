// The dialog in which the user names a new preset made from the current sliders, states
// author, description and keywords, and chooses the collection to save it in (or names a
// new one, which the panel creates after OK).
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTextEdit;
class VlPresets;

// The name under which the snapshots of a run are recorded; no collection may take it.
inline constexpr const char* kSnapshotsCollection = "Snapshots";

// Why a collection name cannot be used, or empty when it can: characters a folder name
// must not hold, "." and "..", the snapshots' name (in any case), or a name already listed.
QString collectionNameProblem(const QString& name, const QStringList& existing, bool apostropheToo);

class VlSavePresetDialog : public QDialog {
  Q_OBJECT
public:
  explicit VlSavePresetDialog(VlPresets* panel);

  void setItemsToEdit(const QString& name, const QString& author, const QString& description,
                      const QString& keywords, const QString& collection);

  bool cancelled() const { return m_cancelled; }
  QString presetName() const { return m_presetName; }
  QString description() const { return m_description; }
  QString author() const { return m_author; }
  QString authorId() const { return m_authorId; }
  QString keywords() const { return m_keywords; }
  QString alsoGoodFor() const { return m_alsoGoodFor; }
  QString collection() const { return m_collection; }
  bool newCollection() const { return m_newCollection; }

  QLineEdit* nameField() const { return m_nameField; }
  QLineEdit* authorField() const { return m_authorField; }
  QTextEdit* descriptionBox() const { return m_descriptionBox; }
  QTextEdit* keywordsBox() const { return m_keywordsBox; }
  QListWidget* collectionList() const { return m_collectionList; }
  QPushButton* newCollectionButton() const { return m_newCollectionButton; }

public slots:
  void cancelClicked();
  void okClicked();
  void saveInNewCollection();
  void collectionItemClicked(QListWidgetItem* item_p);

protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void setupUi();
  void retranslateUi();

  bool m_cancelled = false;
  QString m_presetName;
  QString m_description;
  QString m_author;
  QString m_authorId;
  QString m_keywords;
  QString m_alsoGoodFor;
  VlPresets* m_panel;
  QString m_collection = QLatin1String("");
  bool m_newCollection = false;

  QLabel* m_nameLabel = nullptr;
  QLineEdit* m_nameField = nullptr;
  QLabel* m_authorLabel = nullptr;
  QLineEdit* m_authorField = nullptr;
  QLabel* m_descriptionLabel = nullptr;
  QTextEdit* m_descriptionBox = nullptr;
  QTextEdit* m_keywordsBox = nullptr;
  QListWidget* m_collectionList = nullptr;
  QPushButton* m_newCollectionButton = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
};
