package com.ferry.engine;

/** The engine's side of the Java bridge: the one way Java code talks to the game. */
public final class FerryEngine {
    private FerryEngine() {}

    /**
     * Queues a message for the scene object named objectName; the engine delivers it on its main
     * thread during the next frame, to the handler of that name. Callable from any thread.
     */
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

    public static native void sendMessage(String objectName, String handler, String payload);
}
