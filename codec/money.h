// Number conversions of fiscal memory fields: packed BCD (most significant byte
// first, two implied decimals where money is meant) and midlong, a 48-bit
// little-endian two's complement amount in hundredths.
#pragma once

double bcd2d(const unsigned char* src, int len);
double ml2d(const unsigned char* src);
void i2bcd(int value, unsigned char* dst, int len);
void d2bcd(double value, unsigned char* dst, int len);
void d2ml(double d, unsigned char* dst);
double round2(double value, double factor);
