package com.ferry.engine;

import com.ferry.sdkdouble.Recorder;

/**
 * The double of the host's permission class. Both calls are recorded; the query answers what the
 * test scripted for "hasUserAuthorizedPermission" ("true" grants, anything else denies).
 */
public final class AndroidPermissions {
    private AndroidPermissions() {}

    public static boolean hasUserAuthorizedPermission(String permission) {
        return Recorder.callBoolean(AndroidPermissions.class, "hasUserAuthorizedPermission", permission);
    }

    public static void requestUserPermission(String permission) {
        Recorder.callVoid(AndroidPermissions.class, "requestUserPermission", permission);
    }
}
