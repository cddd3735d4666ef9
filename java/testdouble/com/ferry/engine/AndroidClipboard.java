package com.ferry.engine;

import com.ferry.sdkdouble.Recorder;

/** The double of the Android host's clipboard class: the call is recorded. */
public final class AndroidClipboard {
    private AndroidClipboard() {}

    public static void setText(String text) {
        Recorder.callVoid(AndroidClipboard.class, "setText", text);
    }
}
