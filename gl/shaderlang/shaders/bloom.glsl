// What the two bloom passes share.
uniform sampler2D blurred;
uniform vec2 delta;
uniform BloomParams
{
	// At most 19 taps: size 9 on either side of the centre.
	float factors[19];
	int size;
	float strength;
};
