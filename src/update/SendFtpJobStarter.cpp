#include "update/SendFtpJobStarter.h"

UpdateRun::JobStarter SendFtpJobStarter(const SendFtpServices& services) {
  return [services](const UpdateRun::JobRequest& request, const UpdateRun::JobHandlers& handlers) {
    // Frees itself after its end notification; nothing keeps a reference.
    auto* job = new TSendFTP(request.localHost, request.remoteHost, request.remotePath,
                             request.firmwarePath, services);
    job->OnTransferInfo = handlers.onReport;
    job->SetOnTerminate([onEnd = handlers.onEnd](WorkerThread& sender) {
      const auto& ended = static_cast<const TSendFTP&>(sender);
      onEnd(ended.RemoteHost(), ended.InfoText(), ended.Status());
    });
    try {
      job->Start();
    } catch (...) {
      delete job;  // never started, so no end notification will free it
      throw;
    }
  };
}
