// SendFtpJobStarter: the update run's job starter for the program — one
// TSendFTP per request, its reports and end handed to the run's handlers on
// the job's thread. UI thread only; the services must outlive every job.
#pragma once

#include "update/SendFtp.h"
#include "update/UpdateRun.h"

UpdateRun::JobStarter SendFtpJobStarter(const SendFtpServices& services);
