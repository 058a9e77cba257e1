// FakeJobStarter: an update run's job starter without threads or network.
// Records each job's request and handlers; a test plays the job's reports
// and end through them.
#pragma once

#include <QList>

#include "update/UpdateRun.h"

struct FakeJobStarter {
  struct Job {
    UpdateRun::JobRequest request;
    UpdateRun::JobHandlers handlers;
  };
  QList<Job> jobs;

  UpdateRun::JobStarter Starter() {
    return [this](const UpdateRun::JobRequest& r, const UpdateRun::JobHandlers& h) {
      jobs.append({r, h});
    };
  }
};
