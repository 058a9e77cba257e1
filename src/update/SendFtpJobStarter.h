// SendFtpJobStarter: the update run's job starter for the program — one
// TSendFTP per request, with the run's report and end handlers attached
// before it starts. UI thread only; the services must outlive every job.
#pragma once

#include "update/SendFtp.h"
#include "update/UpdateRun.h"

UpdateRun::JobStarter SendFtpJobStarter(const SendFtpServices& services);
