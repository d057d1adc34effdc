/*
 * Declares Base, a function with no arguments and an int result.
 */
#pragma once

int Base();
