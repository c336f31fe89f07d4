// Exchange presets: XML text handed over by the plug-in's preset-exchange segment or the
// command line. Every "Parameters" element after the product element (the first element
// whose name starts with "VarnelSorbel" and whose "Version" has a major number above 0)
// becomes one group of attributes; the groups then set the effect parameters.
#pragma once

#include <QMap>
#include <QString>

#include "ipc/ipc_params.h"

// Group name ("PARAM_GROUP") to attribute name (with '_' read as ' ') to text.
using ExchangeGroups = QMap<QString, QMap<QString, QString>>;

// Adds the text's groups to groups (a group of the same name is replaced; nothing is
// removed). Text without a usable product element adds nothing.
void readExchangePreset(const QString& xml, ExchangeGroups& groups);

// For every group in ascending name order, every attribute named after one of the nine
// parameter keys (kParams) sets that field to its text as a number (0 when not a finite one) / 1000. Fields
// no group names keep their value.
void applyExchangeGroups(const ExchangeGroups& groups, piParam& params);
