#include "app/QtFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

QString QtFileDialog::ChooseFileToOpen(const QString& filter) {
  const QString path =
      QFileDialog::getOpenFileName(parent_, QString(), QString(), ToQtFilter(filter));
  return path.isEmpty() ? QString() : QDir::toNativeSeparators(path);
}

QString QtFileDialog::ToQtFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the parentheses; a description that already
    // shows them is taken as it is.
    const QString shown = QLatin1Char('(') + patterns + QLatin1Char(')');
    entries << (description.contains(shown) ? description : description + QLatin1Char(' ') + shown);
  }
  return entries.join(QStringLiteral(";;"));
}
