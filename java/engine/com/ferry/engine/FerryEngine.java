package com.ferry.engine;

/** The engine's side of the Java bridge: the one way Java code talks to the game. */
public final class FerryEngine {
    private FerryEngine() {}

    /**
     * Queues a message for the scene object named objectName; the engine delivers it on its main
     * thread during the next frame, to the handler of that name. Callable from any thread.
     */
    public static native void sendMessage(String objectName, String handler, String payload);
}
