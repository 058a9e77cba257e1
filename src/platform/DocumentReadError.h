// DocumentReadError: the PlatformError (kind Parse) of a document that could
// not be read, with the reason as a value. Callers word the reason for the
// user themselves, so no parser's own message leaves the platform layer.
// Any thread may create, throw and read it.
#pragma once

#include "platform/PlatformError.h"

enum class DocumentProblem {
  NotJson,       // the text is no JSON document at all
  TooDeep,       // nested deeper than the reader allows
  MissingEntry,  // the document lacks an entry the caller selected
  Unreadable,    // any other reason
};

class DocumentReadError : public PlatformError {
 public:
  explicit DocumentReadError(DocumentProblem problem, const QString& entry = {})
      : PlatformError(ErrorKind::Parse, Describe(problem, entry)),
        problem_(problem),
        entry_(entry) {}

  DocumentProblem problem() const { return problem_; }
  // The entry a MissingEntry lacks ("user_pos"); empty otherwise.
  const QString& entry() const { return entry_; }

 private:
  static QString Describe(DocumentProblem problem, const QString& entry) {
    switch (problem) {
      case DocumentProblem::NotJson:
        return QStringLiteral("invalid JSON document");
      case DocumentProblem::TooDeep:
        return QStringLiteral("JSON document nested too deeply");
      case DocumentProblem::MissingEntry:
        return QStringLiteral("missing entry ") + entry;
      case DocumentProblem::Unreadable:
        break;
    }
    return QStringLiteral("unreadable document");
  }

  DocumentProblem problem_;
  QString entry_;
};
