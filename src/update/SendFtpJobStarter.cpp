/*
 * Builds the run's job starter: each call makes a TSendFTP from the request and the captured
 * services, passes its reports to onReport without the host, hands its final outcome to onEnd,
 * starts it and returns it as a WorkerThread.
 */
#include "update/SendFtpJobStarter.h"

UpdateRun::JobStarter SendFtpJobStarter(const SendFtpServices& services) {
  return [services](const UpdateRun::JobRequest& request, const UpdateRun::JobHandlers& handlers) {
    auto job = std::make_unique<TSendFTP>(request.localHost, request.remoteHost, request.remotePath,
                                          request.firmwarePath, services);
    job->OnTransferInfo = [onReport = handlers.onReport](const QString&, const QString& text,
                                                         int status) { onReport(text, status); };
    TSendFTP* self = job.get();
    // On the job's thread, after its last report; the outcome is final then.
    job->SetOnEnded([self, onEnd = handlers.onEnd] { onEnd(self->Outcome()); });
    job->Start();
    return std::unique_ptr<WorkerThread>(std::move(job));
  };
}
