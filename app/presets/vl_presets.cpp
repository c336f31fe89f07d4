#include "vl_presets.h"

#include <QDir>
#include <QListWidget>
#include <QSettings>
#include <QVBoxLayout>

#include "app_paths.h"
#include "effectsdb/vldb_module.h"
#include "main_window.h"

VlPresets::VlPresets(QImage*, QWidget* parent) : QWidget(parent) {
  setMinimumWidth(238);
  m_collectionList = new QListWidget(this);
  m_collectionList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_collectionList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  m_collectionList->setMouseTracking(true);
  m_collectionList->setFixedHeight(170);
  m_collectionList->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_mainLayout = new QVBoxLayout(this);
  m_mainLayout->setContentsMargins(0, 0, 0, 0);
  m_mainLayout->setSpacing(5);
  m_mainLayout->addWidget(m_collectionList);
  m_mainLayout->addStretch();
  connect(m_collectionList, &QListWidget::currentItemChanged, this, &VlPresets::doCollectionChanged);
  setFocusPolicy(Qt::StrongFocus);
}

VlPresets::~VlPresets() { delete m_db; }

void VlPresets::setMainWindow(MyMainWindow* window, VlImageData* imageData) {
  m_mainWindow = window;
  m_imageData = imageData;
}

QString VlPresets::dataPath() const { return m_mainWindow ? m_mainWindow->dataPath() : vlDataFolder(); }

VLDBModule* VlPresets::db() {
  if (!m_db) m_db = new VLDBModule(QStringLiteral("VarnelSorbel"), dataPath());
  return m_db;
}

int VlPresets::loadPresets(const QString& folder, const QString& workflow) {
  m_presetsFolder = folder;
  m_workflow = workflow;
  populateCollectionList();
  dbSync(false);
  if (!m_collections.isEmpty()) {
    m_currentCollection = QSettings().value(QStringLiteral("LAST_USED_COLLECTION")).toString();
    for (int i = 0; i < m_collectionList->count(); ++i) {
      if (m_collectionList->item(i)->text() == m_currentCollection) {
        m_collectionList->setCurrentRow(i);
        break;
      }
    }
  }
  return 0;
}

void VlPresets::populateCollectionList() {
  m_collections = QDir(m_presetsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  m_collectionList->clear();
  m_collectionList->addItems(m_collections);
}

void VlPresets::doCollectionChanged(QListWidgetItem* current, QListWidgetItem*) {
  if (!current) return;
  loadPresetsOfCollection(current->text(), m_workflow);
  m_currentCollection = current->text();
  QSettings().setValue(QStringLiteral("LAST_USED_COLLECTION"), m_currentCollection);
}
