#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace tarvel::test {

// Stands in for the desktop's link handlers (QDesktopServices::setUrlHandler).
class UrlRecorder final : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> Opened;

 public slots:
  void Open(const QUrl& url) { Opened.push_back(url); }
};

}  // namespace tarvel::test
