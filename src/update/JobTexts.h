// JobTexts: every text a device's row shows for its update job, composed here
// and only here, from the job's values (progress, connection events, outcome).
// Nothing compares or searches these texts to decide anything.
//
// Free functions, any thread.
#pragma once

#include <QString>

struct JobOutcome;

QString UploadProgressText(int percent);  // "Upload 57%"
QString PrepareUpdateText();              // "Prepare Update"
QString UpdateScriptText();               // "Update Script"
QString PleaseWaitText();                 // "Please wait"
QString ConnectionErrorText();            // "ERROR! Please reset and try again!"
QString ResettingText();                  // "Done! Resetting, please wait!"

// The row's text after a failed job: "ERROR! <step> failed: <reason>", or
// "ERROR! Firmware file not found". Empty for an outcome that is no failure.
QString FailureText(const JobOutcome& outcome);
