package com.ferry.engine;

import java.io.ByteArrayOutputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/** The engine's side of the Java bridge: the one way Java code talks to the game. */
public final class FerryEngine {
    /** The levels of {@link #log}, as the engine numbers them. */
    public static final int DEBUG = 0;
    public static final int INFO = 1;
    public static final int WARNING = 2;
    public static final int ERROR = 3;

    private FerryEngine() {}

    /**
     * Pays the VM's one-time set-up of invokedynamic (string concatenation, lambdas), which the
     * first Java code to use them would pay otherwise. Called by the engine off its main thread
     * while the SDK's first calls are still to come; it has no effect of its own.
     */
    public static void prepare() {
        long now = System.nanoTime();
        Runnable task = () -> {};
        task.run();
        String text = "prepared " + now + " " + (now > 0) + " " + task;
        if (text.isEmpty()) throw new IllegalStateException(text);
    }

    /**
     * Queues a message for the scene object named objectName; the engine delivers it on its main
     * thread during the next frame, to the handler of that name. Callable from any thread.
     */
    public static native void sendMessage(String objectName, String handler, String payload);

    /**
     * Writes one line to the engine's log at a level above (a level out of range counts as INFO),
     * where the host's options and sink see it as every other line. Callable from any thread.
     */
    public static native void log(int level, String line);

    /**
     * Called by the engine once log() works: from then on what Java code prints to System.out
     * reaches the log as information lines and System.err as warnings, one line per line printed,
     * instead of the process's own output, which the engine's console shares.
     */
    public static void routeStandardStreams() {
        System.setOut(new PrintStream(new LineOutput(INFO), true, StandardCharsets.UTF_8));
        System.setErr(new PrintStream(new LineOutput(WARNING), true, StandardCharsets.UTF_8));
    }

    /** Collects bytes up to each line end and logs the line without it. */
    private static final class LineOutput extends OutputStream {
        // A text that never ends its line still reaches the log, in pieces of this size.
        private static final int MAX_PENDING = 1 << 20;
        private final int level;
        private final ByteArrayOutputStream pending = new ByteArrayOutputStream();

        LineOutput(int level) {
            this.level = level;
        }

        @Override
        public synchronized void write(int b) {
            if (b == '\n') {
                emit();
                return;
            }
            pending.write(b);
            if (pending.size() >= MAX_PENDING) emit();
        }

        @Override
        public synchronized void write(byte[] bytes, int offset, int length) {
            for (int i = offset; i < offset + length; ++i) write(bytes[i]);
        }

        @Override
        public synchronized void close() {
            if (pending.size() > 0) emit();
        }

        private void emit() {
            byte[] bytes = pending.toByteArray();
            pending.reset();
            int length = bytes.length;
            if (length > 0 && bytes[length - 1] == '\r') --length;
            log(level, new String(bytes, 0, length, StandardCharsets.UTF_8));
        }
    }
}
