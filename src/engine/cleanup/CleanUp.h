#pragma once
// The clean-up of what an installation placed on the server or in the local
// folder besides the package: the helper scripts and their folders (the
// created-items lists of the installer core) and the files PHP made there
// (the script paths). The tidy and the undo tasks (Tasks.h) are built on
// these; each runs on the task's thread.
class CTaskContext;
class CCurlManager;

// Asks the configuration script to delete the script paths (one request,
// paths joined with ":"). True without a request when there are none, else
// when the transfer succeeded; the reply is only logged.
bool DeleteScriptPaths(CTaskContext& context);

// Removes the recorded helper files, then the recorded folders, newest
// first, over FTP/SFTP (on session) or in the local folder: the temporary
// ones, or all with all set. Removed records leave the lists; the others
// stay for a later attempt. True when nothing failed.
bool DeleteCreatedItems(CTaskContext& context, CCurlManager& session, bool all);
