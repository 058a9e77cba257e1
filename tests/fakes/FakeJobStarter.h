// FakeJobStarter: an update run's job starter without threads or network.
// Records each job's request and handlers; a test plays the job's reports
// and end through them (they post to the UI thread like a real job's, so the
// test lets the event loop run before it looks at the rows).
#pragma once

#include <QList>
#include <memory>

#include "platform/WorkerThread.h"
#include "update/UpdateRun.h"

struct FakeJobStarter {
  struct Job {
    UpdateRun::JobRequest request;
    UpdateRun::JobHandlers handlers;
  };
  // Stands for a job the test plays by hand: never started, nothing to join.
  class IdleJob : public WorkerThread {
   protected:
    void Execute() override {}
  };

  QList<Job> jobs;

  UpdateRun::JobStarter Starter() {
    return [this](const UpdateRun::JobRequest& r, const UpdateRun::JobHandlers& h) {
      jobs.append({r, h});
      return std::unique_ptr<WorkerThread>(std::make_unique<IdleJob>());
    };
  }
};
