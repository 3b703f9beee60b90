// Tone mapping: exposure and a brightness response on the brightest
// component, what lies above 1 desaturating towards white, then a curve on
// each component.
import postprocess;

uniform sampler1D curve;
uniform ToneMapping
{
	float exposure;
	vec3 brightness_response;
};

#pragma KVT stage(fragment)
void main()
{
	vec4 incoming = texture(source, texcoord);
	float peak = max(max(incoming.r, incoming.g), incoming.b);
	if(peak>0.0)
	{
		vec3 saturated = incoming.rgb/peak;
		peak = pow(peak*exposure+brightness_response.y, brightness_response.x)-brightness_response.z;
		float level = min(peak, 1.0);
		float least = min(min(saturated.r, saturated.g), saturated.b);
		// Nothing above 1 means nothing to desaturate; and a neutral colour
		// is white already, where the division would be by zero.
		float desaturation = 0.0;
		if(peak>level && least<1.0)
			desaturation = min((peak-level)/(1.0-least), 1.0);
		incoming.rgb = mix(saturated, vec3(1.0), desaturation)*level;
	}
	frag_color = vec4(texture(curve, incoming.r).r, texture(curve, incoming.g).r, texture(curve, incoming.b).r, incoming.a);
}
