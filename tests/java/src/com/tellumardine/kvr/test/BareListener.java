package com.tellumardine.kvr.test;

/** A listener class with no notification methods at all. */
public class BareListener {}
